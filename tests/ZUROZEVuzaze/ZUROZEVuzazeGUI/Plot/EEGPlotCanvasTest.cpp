// The EEG canvas: layout and calibration of the drawn curves, what a tall canvas in its scroll
// area shows after each page, and settings or texts from outside that cannot be used.
#include "EEGPlot.h"
#include "EncryptedJsonSettings.h"
#include "PlotTextEngine.h"
#include "SettingsPaths.h"
#include "VideoLineOverlay.h"

#include <qwt_scale_map.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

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

// The video line left half a second into a page of one recording is not carried over to the next: after the
// reset, the next recording's first page has it at the page begin, where a new view has it.
TEST(EEGPlotCanvas, AfterTheResetTheNextRecordingsVideoLineIsAtThePageBegin)
{
    Canvas c(2, setupOf({{QStringLiteral("EEG"), {QStringLiteral("Fp1"), QStringLiteral("Fp2")}}}));
    ublas_matrix_fc block(256, 2);
    for (size_t r = 0; r < 256; ++r)
        block(r, 0) = block(r, 1) = 0.0f;
    ASSERT_TRUE(c.plot->setInitialData(block, c.plot->recordingBegin));
    c.plot->refreshAfterData();
    c.plot->showVideoLine();
    ASSERT_NE(c.plot->videoLineOverlay(), nullptr);
    const int atBegin = c.plot->videoLineOverlay()->linePixel();
    ASSERT_GE(atBegin, 0);
    c.plot->moveVideoLine(0.5);
    ASSERT_GT(c.plot->videoLineOverlay()->linePixel(), atBegin + 20);

    c.plot->resetPlot();
    c.plot->samplingRate = 256.0;
    c.plot->recordingBegin = pt::time_from_string("2023-06-01 08:00:00");
    c.plot->setChannelSetup(setupOf({{QStringLiteral("EEG"), {QStringLiteral("C3"), QStringLiteral("C4")}}}));
    ASSERT_TRUE(c.plot->setInitialData(block, c.plot->recordingBegin));
    c.plot->refreshAfterData();
    // The view places the line again after each page at the position the canvas keeps.
    c.plot->moveVideoLine(c.plot->videoLinePosition);
    EXPECT_DOUBLE_EQ(c.plot->videoLinePosition, 0.0);
    EXPECT_EQ(c.plot->videoLineOverlay()->linePixel(), atBegin);
}

TEST(EEGPlotCanvas, APageReachingPastTheRecordingsEndDrawsItsRecordedSamplesOnly)
{
    // The provider fills a page past the recording's end with zeros. The recording here holds
    // +70 uV to its last sample, one centimetre above the baseline: nothing of the curve may come
    // down to the baseline, where only the filler lies.
    const struct
    {
        double rate;
        int recorded;
    } cases[] = {{256.0, 256}, {333.0, 333}, {333.0, 1000}};
    for (const auto &page : cases) {
        SCOPED_TRACE(page.rate);
        SCOPED_TRACE(page.recorded);
        Canvas c(1, setupOf({{QStringLiteral("EEG"), {QStringLiteral("Fp1")}}}));
        c.plot->slot_showPlotGrid(false);
        c.plot->samplingRate = page.rate;
        c.plot->recordingEnd =
            c.plot->recordingBegin + pt::microseconds(std::llround(page.recorded / page.rate * 1e6));
        const int rows = 2 * page.recorded;
        ublas_matrix_fc block(static_cast<size_t>(rows), 1, 0.0f);
        for (int r = 0; r < page.recorded; ++r)
            block(static_cast<size_t>(r), 0) = -70.0f;
        ASSERT_TRUE(c.plot->setInitialData(block, c.plot->recordingBegin));
        c.plot->refreshAfterData();
        EXPECT_EQ(c.plot->plottedPoints(), page.recorded);

        const QImage shown = c.plot->canvas()->grab().toImage();
        const QRgb ink = c.plot->curves[0][0]->pen().color().rgb();
        const QwtScaleMap yMap = c.plot->canvasMap(QwtPlot::yLeft);
        const int level = static_cast<int>(std::lround(yMap.transform(c.plot->baselineOf(0) + 70.0)));
        const int baseline = static_cast<int>(std::lround(yMap.transform(c.plot->baselineOf(0))));
        ASSERT_GT(baseline - level, 30);
        int atLevel = 0;
        int belowLevel = 0;
        for (int x = 0; x < shown.width(); ++x)
            for (int y = 0; y < shown.height(); ++y)
                if (shown.pixel(x, y) == ink)
                    ++(std::abs(y - level) <= 1 ? atLevel : belowLevel);
        EXPECT_GT(atLevel, 100);
        EXPECT_EQ(belowLevel, 0);
    }
}

TEST(EEGPlotCanvas, MissingSamplesAreLeftAsAGapInTheCurve)
{
    // A stretch of missing samples (NaN, as a gap between the recording's files or a column of
    // them reaches the view) draws nothing: the curve stops before it and starts again after it,
    // on a page of fewer points than pixel columns as on one of many points per column.
    const struct
    {
        int rows;
        int gapFrom;
        int gapTo;
    } cases[] = {{512, 200, 300}, {4096, 1600, 2400}, {512, 0, 100}, {512, 400, 511}};
    for (const auto &page : cases) {
        SCOPED_TRACE(std::to_string(page.rows) + " points, missing " + std::to_string(page.gapFrom) + " to "
                     + std::to_string(page.gapTo));
        Canvas c(1, setupOf({{QStringLiteral("EEG"), {QStringLiteral("Fp1")}}}));
        c.plot->slot_showPlotGrid(false);
        c.plot->samplingRate = page.rows / 2.0;
        ublas_matrix_fc block(static_cast<size_t>(page.rows), 1, -70.0f);
        for (int r = page.gapFrom; r <= page.gapTo; ++r)
            block(static_cast<size_t>(r), 0) = std::numeric_limits<float>::quiet_NaN();
        ASSERT_TRUE(c.plot->setInitialData(block, c.plot->recordingBegin));
        c.plot->refreshAfterData();

        const QImage shown = c.plot->canvas()->grab().toImage();
        const QRgb ink = c.plot->curves[0][0]->pen().color().rgb();
        const QwtScaleMap xMap = c.plot->canvasMap(QwtPlot::xBottom);
        const QwtScaleMap yMap = c.plot->canvasMap(QwtPlot::yLeft);
        const QwtPlotCurve *curve = c.plot->curves[0][0];
        const int level = static_cast<int>(std::lround(yMap.transform(c.plot->baselineOf(0) + 70.0)));
        // The columns strictly between the last sample before the gap and the first after it.
        const double before = page.gapFrom > 0 ? xMap.transform(curve->sample(static_cast<size_t>(page.gapFrom - 1)).x())
                                               : -1.0;
        const double after = page.gapTo + 1 < page.rows
                                 ? xMap.transform(curve->sample(static_cast<size_t>(page.gapTo + 1)).x())
                                 : static_cast<double>(shown.width());
        int atLevel = 0;
        int offLevel = 0;
        int inGap = 0;
        for (int x = 0; x < shown.width(); ++x)
            for (int y = 0; y < shown.height(); ++y) {
                if (shown.pixel(x, y) != ink)
                    continue;
                ++(std::abs(y - level) <= 1 ? atLevel : offLevel);
                if (x > before + 1 && x < after - 1)
                    ++inGap;
            }
        EXPECT_GT(atLevel, 100);
        EXPECT_EQ(offLevel, 0);
        EXPECT_EQ(inGap, 0);
    }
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

namespace {

// Rows of a picture where a channel's curve (coloured, unlike the black and grey grid) crosses
// the column x.
std::vector<int> curveRows(const QImage &picture, int x)
{
    std::vector<int> rows;
    for (int y = 0; y < picture.height(); ++y) {
        const QColor c = picture.pixelColor(x, y);
        if (std::abs(c.red() - c.blue()) > 60 && c.green() < 60)
            rows.push_back(y);
    }
    return rows;
}

// A flat page: every channel at its baseline plus `lift` uV (drawn upward, as the sign is inverted).
ublas_matrix_fc flatPage(int channels, float lift)
{
    return ublas_matrix_fc(256, static_cast<size_t>(channels), -lift);
}

}  // namespace

TEST(EEGPlotCanvas, ATallCanvasInItsScrollAreaShowsEachNewPageOnScreenAndAllOfItWhenGrabbed)
{
    // Eight channels on a canvas five times as tall as the part of the scroll area that shows it.
    std::vector<QString> labels;
    for (int i = 1; i <= 8; ++i)
        labels.push_back(QStringLiteral("C%1").arg(i));
    Canvas c(8, setupOf({{QStringLiteral("EEG"), labels}}));
    QScrollArea area;
    area.setWidgetResizable(false);
    area.resize(420, 160);
    EEGPlot *plot = c.plot.get();
    plot->setFixedSize(400, 800);
    // The area owns the canvas from here.
    area.setWidget(c.plot.release());
    area.show();
    ASSERT_TRUE(plot->setInitialData(flatPage(8, 0.0f), plot->recordingBegin));
    plot->refreshAfterData();
    QApplication::processEvents();
    QWidget *canvas = plot->canvas();
    const auto rowOf = [&](int channel, float lift) {
        return static_cast<int>(std::lround(plot->canvasMap(QwtPlot::yLeft).transform(plot->baselineOf(channel) + lift)));
    };
    const auto onScreen = [&] {
        // What the scroll area shows, as its window paints it, in canvas coordinates.
        QImage shown = area.viewport()->grab().toImage();
        const QPoint origin = canvas->mapTo(area.viewport(), QPoint(0, 0));
        return std::make_pair(shown, origin);
    };
    const int x = 200;
    const auto contains = [](const std::vector<int> &rows, int row) {
        return std::any_of(rows.begin(), rows.end(), [row](int r) { return std::abs(r - row) <= 1; });
    };
    {
        const auto [shown, origin] = onScreen();
        const std::vector<int> rows = curveRows(shown, x - origin.x());
        ASSERT_FALSE(rows.empty()) << "nothing drawn on screen";
        EXPECT_TRUE(contains(rows, rowOf(0, 0.0f) + origin.y()));
    }
    // The next page lifts every channel by 35 uV (half a centimetre): the screen shows it, not the
    // page kept from before.
    ASSERT_TRUE(plot->setPlotData(flatPage(8, 35.0f), 1.0, 2.0));
    plot->refreshAfterData();
    QApplication::processEvents();
    {
        const auto [shown, origin] = onScreen();
        const std::vector<int> rows = curveRows(shown, x - origin.x());
        EXPECT_TRUE(contains(rows, rowOf(0, 35.0f) + origin.y()));
        EXPECT_FALSE(contains(rows, rowOf(0, 0.0f) + origin.y())) << "the earlier page is still on screen";
    }
    // A grab of the whole canvas has every channel, those below the part on screen included.
    {
        const std::vector<int> rows = curveRows(canvas->grab().toImage(), x);
        for (int channel = 0; channel < 8; ++channel)
            EXPECT_TRUE(contains(rows, rowOf(channel, 35.0f))) << "channel " << channel;
    }
    // Scrolled to the bottom, the last channel is on screen at its place.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    QApplication::processEvents();
    {
        const auto [shown, origin] = onScreen();
        EXPECT_TRUE(contains(curveRows(shown, x - origin.x()), rowOf(7, 35.0f) + origin.y()));
    }
}

namespace {

struct ReplotCountingPlot : EEGPlot
{
    ReplotCountingPlot() : EEGPlot(nullptr, 1600, 0) {}
    void replot() override
    {
        ++replots;
        EEGPlot::replot();
    }
    int replots = 0;
};

}  // namespace

TEST(EEGPlotCanvas, APageIsBoundToItsCurvesWithOneReplotWhateverTheNumberOfChannels)
{
    // Each curve given its samples asks its plot to replot while auto-replot is on; a page of
    // hundreds of channels then cost hundreds of whole replots.
    writeCalibration(QStringLiteral("40"), QStringLiteral("40"));
    for (const int channels : {4, 64}) {
        SCOPED_TRACE(channels);
        std::vector<QString> labels;
        for (int i = 1; i <= channels; ++i)
            labels.push_back(QStringLiteral("C%1").arg(i));
        ReplotCountingPlot plot;
        ASSERT_TRUE(plot.init());
        plot.maxChannelAllocation = 64;
        plot.samplingRate = 256.0;
        plot.recordingBegin = pt::time_from_string("2023-05-17 10:20:30");
        plot.resize(800, 400);
        plot.setChannelSetup(setupOf({{QStringLiteral("EEG"), labels}}));
        ASSERT_TRUE(plot.setInitialData(flatPage(channels, 0.0f), plot.recordingBegin));
        plot.replots = 0;
        plot.attachCurveSamples();
        EXPECT_EQ(plot.replots, 1);
        EXPECT_EQ(plot.plottedPoints(), 256);
        EXPECT_TRUE(plot.autoReplot());
    }
}

TEST(EEGPlotCanvas, TheBufferHoldsWhatThePageNeedsAndKeepsTheClippingOfItsChannels)
{
    std::vector<QString> labels;
    for (int i = 1; i <= 6; ++i)
        labels.push_back(QStringLiteral("C%1").arg(i));
    Canvas c(4, setupOf({{QStringLiteral("EEG"), std::vector<QString>(labels.begin(), labels.begin() + 4)}}));
    const auto pageOf = [](int rows, int channels) {
        ublas_matrix_fc block(static_cast<size_t>(rows), static_cast<size_t>(channels));
        for (int r = 0; r < rows; ++r)
            for (int ch = 0; ch < channels; ++ch)
                block(static_cast<size_t>(r), static_cast<size_t>(ch)) = static_cast<float>(r % 50 + 10 * ch);
        return block;
    };
    ASSERT_TRUE(c.plot->setInitialData(pageOf(2000, 4), c.plot->recordingBegin));
    const EEGPlotBuffer *buffer = c.plot->sampleBuffer();
    c.plot->slot_isChannelClipped(1, 0, false);
    const struct
    {
        const char *name;
        int rows;
        int channels;
        bool shown;
    } pages[] = {{"a page of a tenth of the points", 200, 4, true},
                 {"as many points again", 200, 4, true},
                 {"more channels than the buffer holds, within the display's", 200, 6, true},
                 {"a longer page", 3000, 6, true},
                 {"more channels than the display allows", 200, 9, false}};
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        QSignalSpy refused(c.plot.get(), &EEGPlot::sig_showUserError);
        const ublas_matrix_fc block = pageOf(page.rows, page.channels);
        EXPECT_EQ(c.plot->setPlotData(block, 0.0, 1.0), page.shown);
        EXPECT_EQ(refused.count(), page.shown ? 0 : 1);
        if (!page.shown) {
            EXPECT_NE(refused.at(0).at(1).toString().indexOf(QStringLiteral("at most 8 channels")), -1)
                << refused.at(0).at(1).toString().toStdString();
            continue;
        }
        // Room for the page, and not much more.
        EXPECT_GE(buffer->allocatedSamples, page.rows);
        EXPECT_LE(buffer->allocatedSamples, 2 * (page.rows + 10) + 1024);
        EXPECT_GE(buffer->allocatedChannels, page.channels);
        EXPECT_LE(buffer->allocatedChannels, 2 * page.channels + 8);
        // The samples as given, sign inverted, and the second channel still clipped.
        for (const int r : {0, page.rows / 2, page.rows - 1})
            for (int ch = 0; ch < page.channels; ++ch)
                ASSERT_EQ(buffer->dataValue(ch, r), -static_cast<double>(block(static_cast<size_t>(r), static_cast<size_t>(ch))));
        EXPECT_FALSE(buffer->channelFlags().at(1));
        EXPECT_TRUE(buffer->channelFlags().at(0));
    }
}

TEST(EEGPlotCanvas, APageMadeReadyOnAnotherThreadIsDrawnAsThePageWrittenOnTheGuiThread)
{
    // The view makes a page read ahead ready on a worker thread with the layout of the page on
    // screen (sensitivities per signal type, group gaps, clipping); turning to it must draw
    // what writing it on the GUI thread draws, and a page made for another layout is written.
    const s_channelSetup setup = setupOf({{QStringLiteral("EEG"), {QStringLiteral("C3"), QStringLiteral("C4")}},
                                          {QStringLiteral("ECG"), {QStringLiteral("EKG1")}}});
    const auto pageOf = [](float phase) {
        ublas_matrix_fc block(600, 3);
        for (size_t r = 0; r < 600; ++r)
            for (size_t k = 0; k < 3; ++k)
                block(r, k) = 90.0f * std::sin(0.05f * r + phase + k) + (r == 300 ? 400.0f : 0.0f);
        return block;
    };
    const auto drawn = [&](bool ready, bool layoutChanged) {
        Canvas c(3, setup);
        c.plot->setScalingValues({{QStringLiteral("EEG"), QStringLiteral("50")}, {QStringLiteral("ECG"), QStringLiteral("300")}});
        EXPECT_TRUE(c.plot->setInitialData(pageOf(0.0f), c.plot->recordingBegin));
        c.plot->refreshAfterData();
        c.plot->slot_isChannelClipped(0, 0, false);
        const ublas_matrix_fc next = pageOf(1.5f);
        EEGPlotBuffer::ReadyBlock block;
        bool adopted = false;
        if (ready) {
            EXPECT_TRUE(c.plot->readyBlockFor(600, 3, 0.25, 0.25 + 600 / 256.0, block));
            bool prepared = false;
            std::thread([&]() { prepared = EEGPlotBuffer::prepare(block, next); }).join();
            EXPECT_TRUE(prepared);
            if (layoutChanged)
                c.plot->setScalingValues({{QStringLiteral("EEG"), QStringLiteral("70")}});
            const double *values = block.display.data();
            block.source = std::make_shared<const ublas_matrix_fc>(next);
            EXPECT_TRUE(c.plot->setPlotData(next, 0.25, 0.25 + 600 / 256.0, &block));
            adopted = c.plot->sampleBuffer()->displayValues(0) == values;
        } else {
            if (layoutChanged)
                c.plot->setScalingValues({{QStringLiteral("EEG"), QStringLiteral("70")}});
            EXPECT_TRUE(c.plot->setPlotData(next, 0.25, 0.25 + 600 / 256.0));
        }
        c.plot->refreshAfterData();
        return std::make_pair(c.plot->grab().toImage(), adopted);
    };
    for (const bool layoutChanged : {false, true}) {
        SCOPED_TRACE(layoutChanged ? "sensitivity changed after the page was made ready" : "same layout");
        const auto [written, notAdopted] = drawn(false, layoutChanged);
        const auto [fromReady, adopted] = drawn(true, layoutChanged);
        EXPECT_FALSE(notAdopted);
        EXPECT_EQ(adopted, !layoutChanged);
        ASSERT_EQ(written.size(), fromReady.size());
        EXPECT_TRUE(written == fromReady);
        EXPECT_GT(written.size().width(), 0);
    }
}

TEST(EEGPlotCanvas, CurvesPlacedSideBySideOnThreadsAreDrawnAsEachPlacedAsItIsDrawn)
{
    // Painting part of a dense page of many channels (as the canvas paints, clipped), the curves
    // reaching that part are placed on a few threads before they are drawn; painting without a
    // clip, each curve is placed as it is drawn. The pictures must be the same, for the whole
    // canvas and for a band of it, whose curves and values that are no number or far beyond a
    // spacing reach only part of it.
    std::vector<QString> labels;
    for (int k = 0; k < 40; ++k)
        labels.push_back(QStringLiteral("E%1").arg(k));
    Canvas c(40, setupOf({{QStringLiteral("EEG"), labels}}));
    c.plot->maxChannelAllocation = 64;
    ublas_matrix_fc block(4000, 40);
    for (size_t r = 0; r < 4000; ++r)
        for (size_t k = 0; k < 40; ++k)
            block(r, k) = 30.0f * std::sin(0.013f * r * (1 + k % 7) + k) + ((r * 7919 + k * 104729) % 97) * 0.3f;
    block(1234, 5) = std::numeric_limits<float>::quiet_NaN();
    block(2000, 30) = 5000.0f;
    ASSERT_TRUE(c.plot->setInitialData(block, c.plot->recordingBegin));
    c.plot->refreshAfterData();
    const QSize size = c.plot->canvas()->size();
    const auto painted = [&](const QRect &clip) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        if (!clip.isNull())
            painter.setClipRect(clip);
        c.plot->drawCanvas(&painter);
        return image;
    };
    const QImage eachAlone = painted(QRect());
    QImage white(size, QImage::Format_RGB32);
    white.fill(Qt::white);
    ASSERT_FALSE(eachAlone == white);
    for (const QRect &part : {QRect(QPoint(0, 0), size), QRect(0, size.height() / 4, size.width(), size.height() / 2)}) {
        SCOPED_TRACE(part.y());
        const QImage sideBySide = painted(part);
        int differing = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                differing += sideBySide.pixel(x, y) != (part.contains(x, y) ? eachAlone : white).pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST(PlotTextEngine, KeptMarginsAreWhatQwtMeasuresForEachFont)
{
    // The engine the viewer measures its scales' texts with keeps a font's margins: what it
    // gives, first measured and then kept, must be Qwt's own measure of that font, and a font
    // described alike but at another size or weight must not take the margins of another.
    KeptMarginsTextEngine kept;
    QwtPlainTextEngine qwt;
    QFont pixels(QStringLiteral("DejaVu Sans"));
    pixels.setPixelSize(13);
    const std::vector<QFont> fonts{QFont(QStringLiteral("Arial"), 8, QFont::Light),
                                   QFont(QStringLiteral("Arial"), 20, QFont::Light),
                                   QFont(QStringLiteral("DejaVu Sans"), 10),
                                   QFont(QStringLiteral("DejaVu Sans"), 10, QFont::Bold),
                                   QFont(QStringLiteral("DejaVu Sans Mono"), 9, QFont::Normal, true),
                                   pixels};
    for (int round = 0; round < 2; ++round)
        for (const QFont &font : fonts) {
            SCOPED_TRACE(font.toString().toStdString() + (round ? " (kept)" : " (first)"));
            double want[4] = {};
            double got[4] = {-1, -1, -1, -1};
            qwt.textMargins(font, QStringLiteral("09:30:10"), want[0], want[1], want[2], want[3]);
            kept.textMargins(font, QStringLiteral("Fp1-F3"), got[0], got[1], got[2], got[3]);
            for (int i = 0; i < 4; ++i)
                EXPECT_DOUBLE_EQ(got[i], want[i]) << "margin " << i;
        }
}
