// The trend window fed by the result database manager as Cindor wires them, on both engines:
// results stored through the manager's insert slots come back into the window's trend widget in
// display units, at their times, and a deletion of the manager reaches the window.
#include "CindorManagerTest.h"
#include "VeltriWindow.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;
using namespace CindorTest;

namespace {

const ptime kBegin = time_from_string("2026-03-01 12:00:00");

class TrendWindowReadsTest : public ManagerTest
{
};

TEST_P(TrendWindowReadsTest, StoredResultsReachTheWindowInDisplayUnits)
{
    manager->aeegOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
    manager->hrOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
    // Ten minutes of 50 uV aEEG (a minimum and a maximum per second) and 120 bpm, one pattern,
    // one background segment and one seizure marker, stored as the calculation core hands them on.
    s_AEEGMarker aeeg;
    aeeg.timeIdx = 0;
    aeeg.result = ublas_matrix_dc(1200, 2, 50.0);
    manager->slot_sendAEEGMarkerToInsert({{0, aeeg}});
    s_heartRateResults heartRate;
    heartRate.timeIdx = 0;
    heartRate.heartRateResult = ublas_matrix_dc(600, 1, 120.0);
    manager->slot_sendHRMarkerToInsert({{0, heartRate}});
    s_DorvikMarker pattern;
    pattern.markerID = 1;
    pattern.beginTime = kBegin + boost::posix_time::minutes(2);
    pattern.endTime = pattern.beginTime + boost::posix_time::minutes(1);
    pattern.ACNSMT1 = 1;
    pattern.ACNSMT2 = QStringLiteral("RDA");
    pattern.orientationSide = 2;
    pattern.frequency = 1.5f;
    pattern.amplitude = 40;
    manager->slot_sendACNSMarkerToInsert({{1, pattern}});
    s_BGEEGMarker segment;
    segment.markerID = 1;
    segment.beginTime = kBegin + boost::posix_time::minutes(3);
    segment.endTime = segment.beginTime + boost::posix_time::seconds(10);
    segment.continuityIndex = 3;
    segment.suppressionFlag = true;
    segment.voltageBurst = 40;
    segment.voltageIBI = 10;
    segment.Tburst = 1;
    segment.Tibi = 3;
    segment.freqDeltaPerc = 40;
    segment.freqThetaPerc = 30;
    segment.freqAlphaPerc = 20;
    segment.freqBetaPerc = 10;
    manager->slot_sendBGEEGMarkerToInsert({{1, segment}});
    s_SeizureMarker seizure;
    seizure.beginTime = time_from_string("2026-03-01 12:04:30.500");
    seizure.endTime = seizure.beginTime + boost::posix_time::minutes(1);
    seizure.markerType = QStringLiteral("Seizure-rhythmic");
    manager->slot_sendSeizureMarkerToInsert({{0, seizure}});
    manager->processedEnd = kBegin + boost::posix_time::minutes(10);
    ASSERT_EQ(errors->count(), 0) << errorTexts().toStdString();

    VeltriWindow window;
    window.plot->aeegOutputConfig = manager->aeegOutputConfig;
    window.plot->heartRateOutputConfig = manager->hrOutputConfig;
    window.plot->curveRateRatio = Rational::Rational<int>(256, 1);
    window.dbConnectionArgs = db.args();
    window.connectionNamePrefix = QStringLiteral("VLGUI");
    window.sessionWorkUpId = manager->sessionWorkUpID;
    window.sessionId = manager->sessionID;
    ASSERT_EQ(window.init(), 0);
    ResultDBManager *m = manager.get();
    QObject::connect(&window, &VeltriWindow::sig_requestPossibleData, m, &ResultDBManager::slot_requestPossibleData);
    QObject::connect(&window, &VeltriWindow::sig_requestPossibleAEEGData, m, &ResultDBManager::slot_requestPossibleAEEGData);
    QObject::connect(&window, &VeltriWindow::sig_requestPossibleHRData, m, &ResultDBManager::slot_requestPossibleHRData);
    QObject::connect(&window, &VeltriWindow::sig_requestPossibleSeizureData, m,
                     &ResultDBManager::slot_requestPossibleSeizureData);
    QObject::connect(m, &ResultDBManager::sig_updateProcEnd, &window, &VeltriWindow::slot_updateProcEnd);
    QObject::connect(m, &ResultDBManager::sig_sendPossibleData, &window, &VeltriWindow::slot_receivePossibleData);
    QObject::connect(m, &ResultDBManager::sig_sendPossibleAEEGData, &window, &VeltriWindow::slot_receivePossibleAEEGData);
    QObject::connect(m, &ResultDBManager::sig_sendPossibleHRData, &window, &VeltriWindow::slot_receivePossibleHRData);
    QObject::connect(m, &ResultDBManager::sig_sendPossibleSeizureData, &window,
                     &VeltriWindow::slot_receivePossibleSeizureData);
    QObject::connect(m, &ResultDBManager::sig_sendSeizureMarkersAboutToBeDeletedToUI, &window,
                     &VeltriWindow::slot_sendSeizureMarkersAboutToBeDeletedToUI);
    window.resize(1200, 900);
    window.show();
    window.setSelection(kBegin, kBegin, false);
    QApplication::processEvents();

    VeltriWidget *w = window.plot;
    EXPECT_EQ(window.patientEnd, kBegin + boost::posix_time::minutes(10));
    ASSERT_EQ(w->patternMarkers.size(), 1u);
    EXPECT_EQ(w->patternMarkers.begin()->second.beginTime, pattern.beginTime);
    EXPECT_NE(w->patternMarkers.begin()->second.mainTermItem, nullptr);
    ASSERT_EQ(w->bgeegMarkers.size(), 1u);
    EXPECT_NE(w->bgeegMarkers.begin()->second.continuityItem, nullptr);
    // 50 uV on the semi-log scale of the aEEG plots; 120 bpm as stored.
    ASSERT_EQ(w->aEEGPlots.size(), 2u);
    for (PlotAEEGLR *plot : w->aEEGPlots) {
        ASSERT_EQ(plot->curve->dataSize(), 1200u);
        EXPECT_NEAR(plot->curve->sample(300).y(), 10 * std::log10(50.0), 1e-9);
    }
    ASSERT_EQ(w->heartRatePlot->curve->dataSize(), 600u);
    EXPECT_DOUBLE_EQ(w->heartRatePlot->curve->sample(100).y(), 120.0);
    // The seizure marker stands on the strip at its begin on the shared axis.
    ASSERT_EQ(w->seizureMarkers.size(), 1u);
    const s_SeizureMarker &shown = w->seizureMarkers.begin()->second;
    ASSERT_NE(shown.plotMarker, nullptr);
    EXPECT_NEAR(static_cast<QwtPlotMarker *>(shown.plotMarker)->xValue(), w->seizuresPlot->xOffset + 270.5, 1e-3);
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();

    // A restart at minute 4 deletes the seizure marker; the window drops it from the strip.
    manager->processedEnd = kBegin + boost::posix_time::minutes(4);
    manager->restartFromBegin = true;
    manager->slot_deleteResults();
    QApplication::processEvents();
    EXPECT_TRUE(w->seizureMarkers.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, TrendWindowReadsTest, ::testing::Values(Engine::Firebird, Engine::MySql), engineName);

}  // namespace
