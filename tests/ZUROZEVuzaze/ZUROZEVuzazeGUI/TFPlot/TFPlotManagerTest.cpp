#include "TFPlotManager.h"
#include "TFPlotWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QImage>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_div.h>

#include <gtest/gtest.h>

#include <cmath>

namespace pt = boost::posix_time;

namespace {

const int kRate = 256;
const pt::ptime kStart(boost::gregorian::date(2026, 3, 4), pt::hours(9) + pt::minutes(30));

// Three channels; "O2" carries a 12 Hz rhythm of 40 µV over low noise, the others 3 Hz.
ublas_matrix_fc samplesFrom(qint64 first, int count)
{
    ublas_matrix_fc m(size_t(count), 3);
    for (int i = 0; i < count; ++i) {
        const double t = double(first + i) / kRate;
        m(size_t(i), 0) = float(20.0 * std::sin(2 * M_PI * 3.0 * t));
        m(size_t(i), 1) = float(40.0 * std::sin(2 * M_PI * 12.0 * t) + std::sin(2 * M_PI * 57.0 * t));
        m(size_t(i), 2) = float(10.0 * std::sin(2 * M_PI * 3.0 * t + 1.0));
    }
    return m;
}

struct Fixture
{
    TFPlotManager manager{nullptr, 3};
    s_channelSetup setup;

    Fixture()
    {
        QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
        setup.channelGroups.resize(1);
        setup.channelGroups[0].channelLabels = {"Fp1", "O2", "Cz"};
    }
    void openRecording(int rate = kRate, pt::time_duration length = pt::hours(1))
    {
        manager.slot_initialData(ublas_matrix_fc(), Rational::Rational<int>(rate, 1), setup,
                                 {ELEC_EEG, ELEC_EEG, ELEC_EEG}, kStart, kStart + length, {}, 0);
    }
};

} // namespace

TEST(TFPlotManagerTest, SelectionIsReadInPiecesAndTheSpectrogramShowsTheRhythm)
{
    Fixture f;
    ASSERT_TRUE(f.manager.init());
    f.openRecording();
    QSignalSpy requests(&f.manager, &TFPlotManager::sig_getData);
    QSignalSpy errors(&f.manager, &TFPlotManager::sig_sendError);

    s_viewerparams params;
    params.files = QStringList{"/data/rec.trc"};
    params.beginTime = kStart + pt::seconds(100);
    params.samplesNeeded = 150 * kRate;   // 2.5 pieces
    f.manager.slot_startFrequencyAnalysis(params);
    TFPlotConfigWindow *config = f.manager.configWindow();
    ASSERT_TRUE(config->isVisible());
    ASSERT_EQ(config->channelList->count(), 3);
    // Choose O2 instead of the preselected first channel, then start.
    config->channelList->item(0)->setCheckState(Qt::Unchecked);
    config->channelList->item(1)->setCheckState(Qt::Checked);
    QTest::mouseClick(config->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);

    // Answer every request as the data access would, from the requested time on.
    qint64 delivered = 0;
    for (int i = 0; i < requests.size(); ++i) {
        const auto piece = requests.at(i).at(0).value<s_viewerparams>();
        EXPECT_TRUE(piece.isDataRequest);
        EXPECT_EQ(requests.at(i).at(1).value<quint64>(), 3u);
        const qint64 first = (piece.beginTime - kStart).total_microseconds() * kRate / 1000000;
        EXPECT_EQ(first, 100 * kRate + delivered);
        f.manager.slot_receiveData(samplesFrom(first, piece.samplesNeeded), f.setup, {}, 3);
        delivered += piece.samplesNeeded;
    }
    EXPECT_EQ(requests.size(), 3);
    EXPECT_EQ(delivered, 150 * kRate);
    EXPECT_EQ(errors.size(), 0);

    TFPlotWindow *window = f.manager.plotWindow();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->progress->value(), window->progress->maximum());
    // In the data: 12 Hz is far above the floor.
    EXPECT_GT(window->valueAt(75.0, 12.0), window->valueAt(75.0, 30.0) + 30.0);

    // As drawn: the reddest row of the canvas lies at 12 Hz on the frequency axis.
    window->resize(900, 500);
    QApplication::processEvents();
    window->plot->replot();
    const QImage image = window->plot->canvas()->grab().toImage();
    int bestRow = -1;
    double bestRed = -1;
    for (int y = 0; y < image.height(); ++y) {
        double red = 0;
        for (int x = image.width() / 4; x < 3 * image.width() / 4; ++x) red += qRed(image.pixel(x, y)) - qBlue(image.pixel(x, y));
        if (red > bestRed) {
            bestRed = red;
            bestRow = y;
        }
    }
    const double hertz = window->plot->invTransform(QwtPlot::yLeft, bestRow);
    EXPECT_NEAR(hertz, 12.0, 0.75);

    // The pointer's time reaches the plots; a double click asks them to jump there.
    QSignalSpy indicator(&f.manager, &TFPlotManager::sig_updateIndicatorLine);
    QSignalSpy jump(&f.manager, &TFPlotManager::sig_jumpToEEG);
    QWidget *canvas = window->plot->canvas();
    const int x = int(window->plot->transform(QwtPlot::xBottom, 40.0));
    QTest::mouseMove(canvas, QPoint(x, canvas->height() / 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(x, canvas->height() / 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    ASSERT_GE(indicator.size(), 1);
    const QString text = indicator.last().at(0).toString();
    const pt::ptime shown = pt::time_from_string(text.toStdString());
    EXPECT_LT(std::abs((shown - (kStart + pt::seconds(140))).total_milliseconds()), 500) << text.toStdString();
    QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(x, canvas->height() / 2));
    ASSERT_EQ(jump.size(), 1);
}

TEST(TFPlotManagerTest, ErrorsAreReportedAndResetWaitsForTheDataAccess)
{
    Fixture f;
    ASSERT_TRUE(f.manager.init());
    QSignalSpy errors(&f.manager, &TFPlotManager::sig_sendError);
    s_viewerparams params;
    params.beginTime = kStart;
    params.samplesNeeded = kRate * 10;
    f.manager.slot_startFrequencyAnalysis(params);   // nothing open yet
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 401);

    f.openRecording();
    f.manager.slot_startFrequencyAnalysis(params);
    QSignalSpy requests(&f.manager, &TFPlotManager::sig_getData);
    f.manager.configWindow()->accept();
    ASSERT_EQ(requests.size(), 1);
    f.manager.slot_dataError(100, 3, "Not able to Read from File.");
    ASSERT_EQ(errors.size(), 2);
    // Another plot's error is not this manager's.
    f.manager.slot_dataError(100, 0, "x");
    EXPECT_EQ(errors.size(), 2);

    QSignalSpy reset(&f.manager, &TFPlotManager::sig_reset);
    QSignalSpy finished(&f.manager, &TFPlotManager::sig_resetFinished);
    f.manager.slot_reset();
    EXPECT_TRUE(f.manager.resetPending);
    ASSERT_EQ(reset.size(), 1);
    EXPECT_EQ(reset.at(0).at(0).value<quint64>(), 3u);
    EXPECT_EQ(finished.size(), 0);
    f.manager.slot_dataResetFinished(0);
    EXPECT_EQ(finished.size(), 0);
    f.manager.slot_dataResetFinished(3);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(f.manager.resetPending);
    EXPECT_FALSE(f.manager.plotWindow()->isVisible());
}

// A second selection while the first is still being read: the first keeps its own times until the
// second is accepted, and the block the first was waiting for is not taken as the second's.
TEST(TFPlotManagerTest, ASecondSelectionTakesOverOnlyWhenAcceptedAndGetsOnlyItsOwnBlocks)
{
    Fixture f;
    ASSERT_TRUE(f.manager.init());
    f.openRecording();
    QSignalSpy requests(&f.manager, &TFPlotManager::sig_getData);
    QSignalSpy closed(&f.manager, &TFPlotManager::sig_timeFrequencyAnalysisClosed);
    auto firstSample = [](const QList<QVariant> &request) {
        return (request.at(0).value<s_viewerparams>().beginTime - kStart).total_microseconds() * kRate / 1000000;
    };
    auto answer = [&](const QList<QVariant> &request) {
        const auto piece = request.at(0).value<s_viewerparams>();
        f.manager.slot_receiveData(samplesFrom(firstSample(request), piece.samplesNeeded), f.setup, {}, 3);
    };

    s_viewerparams first;
    first.beginTime = kStart + pt::seconds(100);
    first.samplesNeeded = 150 * kRate;
    f.manager.slot_startFrequencyAnalysis(first);
    f.manager.configWindow()->accept();
    ASSERT_EQ(requests.size(), 1);
    answer(requests.at(0));
    ASSERT_EQ(requests.size(), 2);

    // Another selection, its dialog cancelled: the first goes on from where it was.
    s_viewerparams second;
    second.beginTime = kStart + pt::seconds(1000);
    second.samplesNeeded = 10 * kRate;
    f.manager.slot_startFrequencyAnalysis(second);
    f.manager.configWindow()->reject();
    EXPECT_EQ(closed.size(), 0);   // the first analysis's window is still open
    answer(requests.at(1));
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(firstSample(requests.at(1)), 160 * kRate);
    EXPECT_EQ(firstSample(requests.at(2)), 220 * kRate);

    // Accepted this time, while the first's last piece is unanswered.
    f.manager.slot_startFrequencyAnalysis(second);
    f.manager.configWindow()->accept();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(firstSample(requests.at(3)), 1000 * kRate);
    TFPlotWindow *window = f.manager.plotWindow();
    answer(requests.at(2));   // the first's block (O2 at 12 Hz) arrives late
    EXPECT_EQ(requests.size(), 4);
    EXPECT_EQ(window->progress->value(), 0);
    // The second's own block: O2 at 3 Hz only.
    ublas_matrix_fc own(size_t(10 * kRate), 3);
    for (int i = 0; i < 10 * kRate; ++i)
        for (size_t c = 0; c < 3; ++c) own(size_t(i), c) = float(20.0 * std::sin(2 * M_PI * 3.0 * i / kRate));
    f.manager.slot_receiveData(own, f.setup, {}, 3);
    EXPECT_EQ(requests.size(), 4);
    EXPECT_EQ(window->progress->value(), window->progress->maximum());
    EXPECT_LT(window->valueAt(5.0, 12.0), window->valueAt(5.0, 3.0) - 20.0);
}

// Without a window, a cancelled dialog or a refused request tells the plots that no spectrogram
// runs, so that they take the next request.
TEST(TFPlotManagerTest, ARequestThatOpensNoWindowEndsTheSpectrogram)
{
    Fixture f;
    ASSERT_TRUE(f.manager.init());
    QSignalSpy closed(&f.manager, &TFPlotManager::sig_timeFrequencyAnalysisClosed);
    QSignalSpy requests(&f.manager, &TFPlotManager::sig_getData);
    s_viewerparams params;
    params.beginTime = kStart;
    params.samplesNeeded = kRate * 10;
    f.manager.slot_startFrequencyAnalysis(params);   // nothing open yet
    EXPECT_EQ(closed.size(), 1);

    f.openRecording();
    f.manager.slot_startFrequencyAnalysis(params);
    f.manager.configWindow()->reject();
    EXPECT_EQ(closed.size(), 2);
    EXPECT_EQ(requests.size(), 0);
    EXPECT_FALSE(f.manager.plotWindow()->isVisible());

    f.manager.slot_startFrequencyAnalysis(params);
    for (int i = 0; i < f.manager.configWindow()->channelList->count(); ++i)
        f.manager.configWindow()->channelList->item(i)->setCheckState(Qt::Unchecked);
    f.manager.configWindow()->accept();
    EXPECT_EQ(closed.size(), 3);
    EXPECT_EQ(requests.size(), 0);
}

// Two channels of a recording may carry the same label: the one ticked in the dialog is the one
// analysed, not the first of that name.
TEST(TFPlotManagerTest, AChannelWhoseLabelRepeatsIsAnalysedItself)
{
    Fixture f;
    f.setup.channelGroups[0].channelLabels = {"Fp1", "EMG", "EMG"};
    ASSERT_TRUE(f.manager.init());
    f.openRecording();
    QSignalSpy requests(&f.manager, &TFPlotManager::sig_getData);
    s_viewerparams params;
    params.beginTime = kStart;
    params.samplesNeeded = 10 * kRate;
    f.manager.slot_startFrequencyAnalysis(params);
    TFPlotConfigWindow *config = f.manager.configWindow();
    ASSERT_EQ(config->channelList->count(), 3);
    // The second "EMG" (3 Hz) instead of the first (12 Hz).
    config->channelList->item(0)->setCheckState(Qt::Unchecked);
    config->channelList->item(2)->setCheckState(Qt::Checked);
    config->accept();
    ASSERT_EQ(requests.size(), 1);
    f.manager.slot_receiveData(samplesFrom(0, 10 * kRate), f.setup, {}, 3);
    TFPlotWindow *window = f.manager.plotWindow();
    EXPECT_GT(window->valueAt(5.0, 3.0), window->valueAt(5.0, 12.0) + 20.0)
        << "3 Hz: " << window->valueAt(5.0, 3.0) << " dB, 12 Hz: " << window->valueAt(5.0, 12.0) << " dB";

    // The next selection offers the same choice again: the second "EMG" alone, not both of that name.
    f.manager.slot_startFrequencyAnalysis(params);
    QStringList ticked;
    for (int i = 0; i < config->channelList->count(); ++i)
        ticked << (config->channelList->item(i)->checkState() == Qt::Checked ? QStringLiteral("x") : QStringLiteral("-"));
    EXPECT_EQ(ticked.join(QString()).toStdString(), "--x");
    config->accept();
    EXPECT_EQ(window->channelBox->count(), 1);
}

// A selection that holds no whole window up to a step's end yields no spectrum: the user is told
// so instead of getting an empty spectrogram with its progress complete. With a shorter window the
// same selection is analysed.
TEST(TFPlotManagerTest, ASelectionShorterThanOneWindowIsRefused)
{
    struct Case { int rate; int samples; double shorterWindow; };
    // 1.5 s against windows of 2 s; 700 samples at 333 Hz hold a window of 666, but the first
    // spectrum ends with the ninth step of 83 samples, at sample 747.
    const Case cases[] = {{256, 384, 1.0}, {333, 700, 1.5}};
    auto check = [](const Case &tc) {
        Fixture f;
        ASSERT_TRUE(f.manager.init());
        f.openRecording(tc.rate);
        QSignalSpy requests(&f.manager, &TFPlotManager::sig_getData);
        QSignalSpy errors(&f.manager, &TFPlotManager::sig_sendError);
        QSignalSpy closed(&f.manager, &TFPlotManager::sig_timeFrequencyAnalysisClosed);
        s_viewerparams params;
        params.beginTime = kStart;
        params.samplesNeeded = tc.samples;
        f.manager.slot_startFrequencyAnalysis(params);
        f.manager.configWindow()->accept();
        EXPECT_EQ(requests.size(), 0);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.at(0).at(0).toInt(), 402);
        EXPECT_EQ(closed.size(), 1);
        EXPECT_FALSE(f.manager.plotWindow()->isVisible());

        f.manager.slot_startFrequencyAnalysis(params);
        f.manager.configWindow()->windowSpin->setValue(tc.shorterWindow);
        f.manager.configWindow()->accept();
        ASSERT_EQ(requests.size(), 1);
        f.manager.slot_receiveData(samplesFrom(0, tc.samples), f.setup, {}, 3);
        EXPECT_EQ(errors.size(), 1);
        EXPECT_TRUE(std::isfinite(f.manager.plotWindow()->valueAt(0.9, 3.0)));
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.samples << " samples at " << tc.rate << " Hz");
        check(tc);
    }
}

// At 333 Hz a quarter second is no whole number of samples (83.25); the spectra follow each other
// by 83 samples and the spectrogram shows the rhythm at its time and frequency.
TEST(TFPlotManagerTest, ARecordingAt333HzIsAnalysed)
{
    const int rate = 333;
    Fixture f;
    ASSERT_TRUE(f.manager.init());
    f.openRecording(rate);
    QSignalSpy requests(&f.manager, &TFPlotManager::sig_getData);
    QSignalSpy errors(&f.manager, &TFPlotManager::sig_sendError);
    s_viewerparams params;
    params.beginTime = kStart;
    params.samplesNeeded = 70 * rate;
    f.manager.slot_startFrequencyAnalysis(params);
    f.manager.configWindow()->accept();   // the preselected first channel; all carry 20 µV at 3 Hz
    for (int i = 0; i < requests.size(); ++i) {
        const auto piece = requests.at(i).at(0).value<s_viewerparams>();
        const qint64 first = (piece.beginTime - kStart).total_microseconds() * rate / 1000000;
        ublas_matrix_fc m(size_t(piece.samplesNeeded), 3);
        for (int s = 0; s < piece.samplesNeeded; ++s)
            for (size_t c = 0; c < 3; ++c) m(size_t(s), c) = float(20.0 * std::sin(2 * M_PI * 3.0 * (first + s) / rate));
        f.manager.slot_receiveData(m, f.setup, {}, 3);
    }
    ASSERT_EQ(errors.size(), 0) << errors.at(0).at(2).toString().toStdString();
    EXPECT_EQ(requests.size(), 2);
    TFPlotWindow *window = f.manager.plotWindow();
    EXPECT_EQ(window->progress->value(), window->progress->maximum());
    // scipy.signal.spectrogram (Hann, 666 samples, 83 apart, density) gives 24.2597 dB at 3 Hz in
    // every spectrum, as the density of a sine on its bin, A² N / (3 fs), says; the first spectrum
    // here ends at sample 747 (9 steps), centred at 1.243 s, the last at 68.79 s.
    for (const double seconds : {1.3, 30.0, 68.7})
        EXPECT_NEAR(window->valueAt(seconds, 3.0), 24.2597, 0.01) << seconds << " s";
}

// The main window sets the manager up when its main view is made and again each time a view's
// artefact separation reports its electrodes (every recording, every split view): the dialog and
// the window stay the ones made first, and an analysis open meanwhile goes on in the window the
// user looks at.
TEST(TFPlotManagerTest, ASecondInitKeepsTheWindowsAndTheRunningAnalysis)
{
    QWidget mainWindow;
    TFPlotManager manager(&mainWindow, 3);
    Fixture f;
    ASSERT_TRUE(manager.init());
    manager.slot_initialData(ublas_matrix_fc(), Rational::Rational<int>(kRate, 1), f.setup,
                             {ELEC_EEG, ELEC_EEG, ELEC_EEG}, kStart, kStart + pt::hours(1), {}, 0);
    QSignalSpy requests(&manager, &TFPlotManager::sig_getData);
    s_viewerparams params;
    params.beginTime = kStart + pt::seconds(100);
    params.samplesNeeded = 150 * kRate;
    manager.slot_startFrequencyAnalysis(params);
    manager.configWindow()->accept();
    ASSERT_EQ(requests.size(), 1);
    TFPlotWindow *shown = manager.plotWindow();
    ASSERT_TRUE(shown->isVisible());
    auto answer = [&](int i) {
        const auto piece = requests.at(i).at(0).value<s_viewerparams>();
        const qint64 first = (piece.beginTime - kStart).total_microseconds() * kRate / 1000000;
        manager.slot_receiveData(samplesFrom(first, piece.samplesNeeded), f.setup, {}, 3);
    };
    answer(0);

    ASSERT_TRUE(manager.init());
    EXPECT_EQ(mainWindow.findChildren<TFPlotWindow *>().size(), 1);
    EXPECT_EQ(mainWindow.findChildren<TFPlotConfigWindow *>().size(), 1);
    EXPECT_EQ(manager.plotWindow(), shown);
    for (int i = 1; i < requests.size(); ++i)
        answer(i);
    EXPECT_EQ(requests.size(), 3);
    EXPECT_EQ(shown->progress->value(), shown->progress->maximum());
}

// A selection that reaches past the recording's end: the data access answers every request with
// the rows asked for and zeros after the last sample. The spectrogram ends with the recording;
// no spectrum mixes the rhythm with the zeros, and a recording that grew meanwhile is read on
// to its new end.
TEST(TFPlotManagerTest, ASelectionPastTheRecordingsEndEndsWithTheRecording)
{
    struct Case { int recordedSeconds; int grownSeconds; };
    // Recorded up to 60 s into the selection of 100 s; the second case's recording grows to 80 s
    // while it is read.
    const Case cases[] = {{60, 0}, {60, 80}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.recordedSeconds << " s recorded, grown to " << tc.grownSeconds);
        Fixture f;
        ASSERT_TRUE(f.manager.init());
        const pt::ptime selectionBegin = kStart + pt::seconds(200);
        pt::ptime end = selectionBegin + pt::seconds(tc.recordedSeconds);
        f.openRecording(kRate, end - kStart);
        QSignalSpy requests(&f.manager, &TFPlotManager::sig_getData);
        QSignalSpy errors(&f.manager, &TFPlotManager::sig_sendError);
        s_viewerparams params;
        params.beginTime = selectionBegin;
        params.samplesNeeded = 100 * kRate;
        f.manager.slot_startFrequencyAnalysis(params);
        f.manager.configWindow()->channelList->item(0)->setCheckState(Qt::Unchecked);
        f.manager.configWindow()->channelList->item(1)->setCheckState(Qt::Checked);
        f.manager.configWindow()->accept();
        for (int i = 0; i < requests.size(); ++i) {
            if (i == 1 && tc.grownSeconds > 0) {
                end = selectionBegin + pt::seconds(tc.grownSeconds);
                f.manager.slot_updateFileEndTime(end);
            }
            const auto piece = requests.at(i).at(0).value<s_viewerparams>();
            const qint64 first = (piece.beginTime - kStart).total_microseconds() * kRate / 1000000;
            const qint64 last = (end - kStart).total_microseconds() * kRate / 1000000;
            ublas_matrix_fc m = samplesFrom(first, piece.samplesNeeded);
            for (qint64 r = std::max<qint64>(0, last - first); r < piece.samplesNeeded; ++r)
                for (size_t c = 0; c < 3; ++c) m(size_t(r), c) = 0.0f;
            f.manager.slot_receiveData(m, f.setup, {}, 3);
        }
        EXPECT_EQ(errors.size(), 0);
        const double recorded = tc.grownSeconds > 0 ? tc.grownSeconds : tc.recordedSeconds;
        TFPlotWindow *window = f.manager.plotWindow();
        const double level = window->valueAt(30.0, 12.0);
        ASSERT_TRUE(std::isfinite(level));
        // Every spectrum shown holds the rhythm at its level; none lies past the end.
        for (double seconds = 1.0; seconds < 100.0; seconds += 0.125) {
            const double value = window->valueAt(seconds, 12.0);
            if (seconds > recorded - 0.875) {
                EXPECT_FALSE(std::isfinite(value)) << seconds << " s: " << value << " dB";
            } else if (seconds > 1.5 && seconds < recorded - 1.0) {
                EXPECT_NEAR(value, level, 0.5) << seconds << " s";
            }
        }
        EXPECT_LE(window->plot->axisScaleDiv(QwtPlot::xBottom).upperBound(), recorded);
        // The analysis is over with the recording: its progress is complete, not left part-way.
        EXPECT_EQ(window->progress->value(), window->progress->maximum());
    }
}

// A channel that stays at one value (an electrode off the skin, a saturated amplifier) has no power
// once its mean is removed: its spectrogram is drawn in the colour of the weakest power, as a
// computed value, not left empty like the stretches where no spectrum could be computed.
TEST(TFPlotManagerTest, AFlatChannelIsDrawnAtTheWeakestPower)
{
    Fixture f;
    ASSERT_TRUE(f.manager.init());
    f.openRecording();
    QSignalSpy requests(&f.manager, &TFPlotManager::sig_getData);
    s_viewerparams params;
    params.beginTime = kStart;
    params.samplesNeeded = 10 * kRate;
    f.manager.slot_startFrequencyAnalysis(params);
    f.manager.configWindow()->accept();   // the preselected first channel
    ASSERT_EQ(requests.size(), 1);
    ublas_matrix_fc flat(size_t(10 * kRate), 3);
    for (size_t i = 0; i < flat.size1(); ++i)
        for (size_t c = 0; c < 3; ++c) flat(i, c) = 5.0f;
    f.manager.slot_receiveData(flat, f.setup, {}, 3);

    TFPlotWindow *window = f.manager.plotWindow();
    ASSERT_EQ(window->progress->value(), window->progress->maximum());
    const double value = window->valueAt(5.0, 3.0);
    EXPECT_FALSE(std::isnan(value)) << "a computed power of 0 reads as none computed";
    EXPECT_TRUE(value < 0 && std::isinf(value)) << value;

    window->resize(900, 500);
    QApplication::processEvents();
    window->plot->replot();
    const QImage image = window->plot->canvas()->grab().toImage();
    const QPoint middle(int(window->plot->transform(QwtPlot::xBottom, 5.0)),
                        int(window->plot->transform(QwtPlot::yLeft, 20.0)));
    const QColor drawn = image.pixelColor(middle);
    EXPECT_EQ(drawn, QColor(0, 0, 110)) << drawn.name().toStdString();
}

// The window closed while a block was being read: the analysis is over, and the answer to its last
// request, data or a read error, belongs to nobody. The next selection runs as if none had come.
TEST(TFPlotManagerTest, AnAnswerAfterTheWindowWasClosedIsDropped)
{
    Fixture f;
    ASSERT_TRUE(f.manager.init());
    f.openRecording();
    QSignalSpy requests(&f.manager, &TFPlotManager::sig_getData);
    QSignalSpy errors(&f.manager, &TFPlotManager::sig_sendError);
    QSignalSpy closed(&f.manager, &TFPlotManager::sig_timeFrequencyAnalysisClosed);
    s_viewerparams params;
    params.beginTime = kStart + pt::seconds(100);
    params.samplesNeeded = 150 * kRate;
    f.manager.slot_startFrequencyAnalysis(params);
    f.manager.configWindow()->accept();
    ASSERT_EQ(requests.size(), 1);
    TFPlotWindow *window = f.manager.plotWindow();
    ASSERT_TRUE(window->isVisible());
    window->close();
    ASSERT_EQ(closed.size(), 1);
    f.manager.slot_dataError(100, 3, "Not able to Read from File. File reading was interrupted.");
    EXPECT_EQ(errors.size(), 0);
    EXPECT_EQ(closed.size(), 1);

    params.samplesNeeded = 10 * kRate;
    f.manager.slot_startFrequencyAnalysis(params);
    f.manager.configWindow()->accept();
    ASSERT_EQ(requests.size(), 2);
    f.manager.slot_receiveData(samplesFrom(100 * kRate, 10 * kRate), f.setup, {}, 3);
    EXPECT_EQ(errors.size(), 0);
    EXPECT_EQ(window->progress->value(), window->progress->maximum());
}
