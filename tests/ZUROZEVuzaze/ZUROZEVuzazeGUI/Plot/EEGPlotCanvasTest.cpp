// The EEG canvas: layout and calibration of the drawn curves, and settings or texts from outside
// that cannot be used.
#include "EEGPlot.h"
#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

namespace pt = boost::posix_time;

namespace {

s_channelSetup setupOf(const std::vector<std::pair<QString, std::vector<QString>>> &groups)
{
    s_channelSetup setup;
    for (const auto &g : groups) {
        s_channelGroup group;
        group.groupText = g.first;
        group.channelLabels = g.second;
        setup.channelGroups.push_back(group);
    }
    return setup;
}

void writeCalibration(const QString &x, const QString &y)
{
    EncryptedJsonSettings calibration(machineSettingsFilePath(QStringLiteral("ScreenCalibration")));
    calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_X"), x);
    calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_Y"), y);
    ASSERT_TRUE(calibration.sync());
}

struct Canvas
{
    Canvas(int channels, const s_channelSetup &setup)
    {
        writeCalibration(QStringLiteral("40"), QStringLiteral("40"));
        plot.reset(new EEGPlot(nullptr, 1600, 0));
        EXPECT_TRUE(plot->init());
        plot->maxChannelAllocation = 8;
        plot->samplingRate = 256.0;
        plot->recordingBegin = pt::time_from_string("2023-05-17 10:20:30");
        plot->resize(800, 400);
        plot->show();
        plot->setChannelSetup(setup);
        (void)channels;
    }
    std::unique_ptr<EEGPlot> plot;
};

}  // namespace

TEST(EEGPlotCanvas, EveryPointOfTheBlockIsDrawnAndNegativeValuesRiseAboveTheBaseline)
{
    Canvas c(2, setupOf({{QStringLiteral("EEG"), {QStringLiteral("Fp1"), QStringLiteral("Fp2")}}}));
    ublas_matrix_fc block(256, 2);
    for (size_t r = 0; r < 256; ++r) {
        block(r, 0) = -70.0f;
        block(r, 1) = 70.0f;
    }
    ASSERT_TRUE(c.plot->setInitialData(block, c.plot->recordingBegin));
    c.plot->refreshAfterData();
    ASSERT_EQ(c.plot->curves.size(), 1u);
    ASSERT_EQ(c.plot->curves[0].size(), 2u);
    const QwtPlotCurve *first = c.plot->curves[0][0];
    EXPECT_EQ(first->dataSize(), 256u);
    // The last sample lies one sampling interval before the end of the second.
    EXPECT_NEAR(first->sample(255).x(), 255.0 / 256.0, 1e-12);
    // 70 uV at 70 uV/cm is one centimetre: 70 axis units, above the baseline for -70 uV.
    EXPECT_NEAR(first->sample(10).y() - c.plot->baselineOf(0), 70.0, 1e-9);
    EXPECT_NEAR(c.plot->curves[0][1]->sample(10).y() - c.plot->baselineOf(1), -70.0, 1e-9);
}

TEST(EEGPlotCanvas, SensitivityIsPerSignalTypeAndGroupsAreSeparatedByGaps)
{
    Canvas c(3, setupOf({{QStringLiteral("EEG"), {QStringLiteral("C3"), QStringLiteral("C4")}},
                         {QStringLiteral("ECG"), {QStringLiteral("EKG1")}}}));
    c.plot->setScalingValues({{QStringLiteral("EEG"), QStringLiteral("70")}, {QStringLiteral("ECG"), QStringLiteral("200")}});
    ublas_matrix_fc block(100, 3);
    for (size_t r = 0; r < 100; ++r)
        for (size_t k = 0; k < 3; ++k)
            block(r, k) = 100.0f;
    ASSERT_TRUE(c.plot->setInitialData(block, c.plot->recordingBegin));
    c.plot->refreshAfterData();
    EEGPlotBuffer *buffer = c.plot->sampleBuffer();
    EXPECT_DOUBLE_EQ(buffer->dataValue(0, 5), -100.0);
    EXPECT_DOUBLE_EQ(buffer->dataValue(2, 5), -100.0 * 0.35);
    c.plot->slot_yResolutionChanged(QStringLiteral("EEG"), 100.0);
    EXPECT_DOUBLE_EQ(buffer->dataValue(0, 5), -70.0);
    EXPECT_DOUBLE_EQ(buffer->dataValue(2, 5), -35.0);
    // Neighbours of one group lie one spacing apart; a group boundary adds one gap of 20 units.
    const double spacing = c.plot->baselineOf(0) - c.plot->baselineOf(1);
    EXPECT_NEAR(c.plot->baselineOf(1) - c.plot->baselineOf(2), spacing + 20.0, 1e-9);
    const double heightCm = c.plot->canvas()->height() / 40.0;
    EXPECT_NEAR(spacing, (heightCm * 70.0 - 40.0) / 4.0, 1e-9);
}

TEST(EEGPlotCanvas, AnEcgWithoutAScalingValueIsDrawnAtTheEcgSensitivity)
{
    // The recorded montage's scaling names only EEG; 1000 uV of R wave then measure 1000 / 700 cm,
    // not the 14 cm of the EEG's 70 uV/cm.
    Canvas c(3, setupOf({{QStringLiteral("EEG"), {QStringLiteral("C3"), QStringLiteral("C4")}},
                         {QStringLiteral("ECG"), {QStringLiteral("ECG")}}}));
    c.plot->setScalingValues({{QStringLiteral("EEG"), QStringLiteral("70")}});
    ublas_matrix_fc block(100, 3);
    for (size_t r = 0; r < 100; ++r)
        for (size_t k = 0; k < 3; ++k)
            block(r, k) = 1000.0f;
    ASSERT_TRUE(c.plot->setInitialData(block, c.plot->recordingBegin));
    c.plot->refreshAfterData();
    EEGPlotBuffer *buffer = c.plot->sampleBuffer();
    EXPECT_DOUBLE_EQ(buffer->dataValue(0, 5), -1000.0);
    EXPECT_NEAR(buffer->dataValue(2, 5), -100.0, 1e-9);
    // A sensitivity chosen for the type replaces the default.
    c.plot->slot_yResolutionChanged(QStringLiteral("ECG"), 1000.0);
    EXPECT_NEAR(buffer->dataValue(2, 5), -70.0, 1e-9);
    EXPECT_DOUBLE_EQ(buffer->dataValue(0, 5), -1000.0);
}

TEST(EEGPlotCanvas, ChannelColoursFollowTheElectrodeNumbers)
{
    EXPECT_EQ(EEGPlot::channelColorForLabel(QStringLiteral("Fp2-F4")), QColor(0, 0, 150));
    EXPECT_EQ(EEGPlot::channelColorForLabel(QStringLiteral("C3-P3")), QColor(150, 0, 0));
    EXPECT_EQ(EEGPlot::channelColorForLabel(QStringLiteral("Cz-Pz")), QColor(50, 50, 50));
    EXPECT_EQ(EEGPlot::channelColorForLabel(QStringLiteral("EKG1")), QColor(169, 169, 169));
    EXPECT_EQ(EEGPlot::channelColorForLabel(QStringLiteral("Resp")), QColor(Qt::darkGray));
}

TEST(EEGPlotCanvas, CalibrationThatIsNoNumberIsShownToTheUserAndTheScaleStays)
{
    Canvas c(1, setupOf({{QStringLiteral("EEG"), {QStringLiteral("Fp1")}}}));
    EXPECT_DOUBLE_EQ(c.plot->dotsPerCmY, 40.0);
    QSignalSpy userError(c.plot.get(), &EEGPlot::sig_showUserError);
    QSignalSpy terminate(c.plot.get(), &EEGPlot::sig_terminateApplicationDueCriticalError);
    writeCalibration(QStringLiteral("38.5"), QStringLiteral("forty"));
    c.plot->slot_updateScrenCalibration();
    EXPECT_EQ(userError.count(), 1);
    EXPECT_EQ(terminate.count(), 0);
    EXPECT_DOUBLE_EQ(c.plot->dotsPerCmY, 40.0);
    EXPECT_DOUBLE_EQ(c.plot->dotsPerCmX, 38.5);
}

TEST(EEGPlotCanvas, TimeTextThatDoesNotParseIsShownToTheUser)
{
    Canvas c(1, setupOf({{QStringLiteral("EEG"), {QStringLiteral("Fp1")}}}));
    QSignalSpy userError(c.plot.get(), &EEGPlot::sig_showUserError);
    QSignalSpy terminate(c.plot.get(), &EEGPlot::sig_terminateApplicationDueCriticalError);
    c.plot->slot_updateIndicatorLine(QStringLiteral("2023-13-45 99:00:00"));
    c.plot->slot_updateIndicatorLine(QStringLiteral("not a time"));
    c.plot->slot_updateIndicatorLine(QStringLiteral("2023-05-17 10:20:31.5"));
    EXPECT_EQ(userError.count(), 2);
    EXPECT_EQ(terminate.count(), 0);
}

TEST(EEGPlotCanvas, BlockWiderThanTheAllocationIsRefusedAndReported)
{
    Canvas c(2, setupOf({{QStringLiteral("EEG"), {QStringLiteral("Fp1"), QStringLiteral("Fp2")}}}));
    ublas_matrix_fc small(64, 2, 1.0f);
    ASSERT_TRUE(c.plot->setInitialData(small, c.plot->recordingBegin));
    QSignalSpy userError(c.plot.get(), &EEGPlot::sig_showUserError);
    ublas_matrix_fc wide(64, 9, 1.0f);
    EXPECT_FALSE(c.plot->setPlotData(wide, 0.0, 0.25));
    EXPECT_EQ(userError.count(), 1);
    c.plot->refreshAfterData();
    EXPECT_EQ(c.plot->plottedPoints(), 0);
    EXPECT_TRUE(c.plot->setPlotData(small, 0.0, 0.25));
}
