// The ICU trend display's plots drawn at a fixed size and measured: the seizure probability and
// burden axes and their labels, the filled curve over its minutes, the grey band over the
// processed range, the no-data note; the marker strip's bars at their spans in their colours,
// picking, highlighting and filtering; the cursor read-out's texts and heights.
#include "CurrentCursorInfoWidgetICU.h"
#include "LogCapture.h"
#include "PlotCurveBufferICU.h"
#include "PlotMarkers.h"
#include "PlotSeizuresICU.h"
#include "PlotTestSupport.h"

#include <QLabel>
#include <QSignalSpy>

#include <qwt_plot_grid.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_div.h>

#include <random>

namespace {

const pt::ptime kBegin = at("2024-03-07 10:00:00");
const pt::ptime kEnd = at("2024-03-07 11:00:00");
const QColor kSeizureAC(255, 232, 115);
const QColor kSeizureESE(255, 157, 115);

// A seizure plot as the ICU widget sets it up, shown at 800 x 260.
std::unique_ptr<PlotSeizuresICU> seizurePlot(double threshold, int region, std::map<int, QString> channels,
                                             const QColor &colour = QColor())
{
    auto plot = std::make_unique<PlotSeizuresICU>();
    EXPECT_TRUE(plot->init());
    plot->regionIndex = region;
    plot->threshold = threshold;
    if (colour.isValid())
        plot->setColor(colour);
    plot->outputConfig.samplesPerSecond = Rational::Rational<int>(1, 5);
    plot->outputConfig.channelMap = std::move(channels);
    plot->initializeYAxis();
    plot->patientBegin = kBegin;
    plot->patientEnd = kEnd;
    plot->initializeXAxis();
    plot->resize(800, 260);
    plot->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(plot.get()));
    return plot;
}

const std::map<int, QString> kRegions{{0, QStringLiteral("SeizureProbability")},
                                      {1, QStringLiteral("Burden10")},
                                      {2, QStringLiteral("Burden60")}};

// The seizure buffer of the plots: one value each 5 s, 0.8 from minute 10 to minute 20 of the
// view, 0 elsewhere, over the first hour.
std::unique_ptr<PlotCurveBufferICU> seizureBuffer(double beginX)
{
    auto buffer = std::make_unique<PlotCurveBufferICU>();
    buffer->rowCount = 3;
    buffer->referenceRate = Rational::Rational<int>(256, 1);
    buffer->outputConfig.samplesPerSecond = Rational::Rational<int>(1, 5);
    buffer->beginX = beginX;
    EXPECT_EQ(buffer->init(), 0);
    ublas_matrix_dc values{720, 3};
    for (int i = 0; i < 720; ++i)
        for (int j = 0; j < 3; ++j)
            values(size_t(i), size_t(j)) = (i >= 120 && i <= 240) ? 0.8 : 0.0;
    EXPECT_EQ(buffer->insertData(values, 0), 0);
    return buffer;
}

std::vector<int> columnsWhere(const QImage &image, int y, const std::function<bool(const QColor &)> &test)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (test(image.pixelColor(x, y)))
            columns.push_back(x);
    return columns;
}

}  // namespace

TEST(SeizurePlotICU, AxesAndTickLabelsFollowTheThreshold)
{
    struct Case
    {
        double threshold;
        QList<double> ticks;
        QStringList labels;
    };
    const Case cases[] = {
        {0.75, {0, 0.75, 1.0}, {"0%", "th 75%", "100%"}},
        {0.9, {0, 0.9, 1.0}, {"0%", "th 90%", "100%"}},
        {0.18, {0, 0.18, 0.6}, {"0%", "th 18%", "60%"}},
        {0.2, {0, 0.2, 0.7}, {"0%", "th 20%", "70%"}},
        {0.34, {0, 0.34, 1.0}, {"0%", "th 34%", "100%"}},
        {1.0, {0, 1.0, 1.2}, {"0%", "th 100%", ""}},
        {0, {0, 1.0}, {"th 0%", "100%"}},
        {-0.1, {-0.1, 1.0}, {"th -10%", "100%"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.threshold);
        auto plot = seizurePlot(c.threshold, 0, kRegions);
        const QwtScaleDiv &div = plot->axisScaleDiv(QwtPlot::yLeft);
        const QList<double> ticks = div.ticks(QwtScaleDiv::MajorTick);
        ASSERT_EQ(ticks.size(), c.ticks.size());
        for (int k = 0; k < ticks.size(); ++k) {
            EXPECT_DOUBLE_EQ(ticks[k], c.ticks[k]);
            EXPECT_EQ(plot->axisScaleDraw(QwtPlot::yLeft)->label(ticks[k]).text(), c.labels[k]);
        }
        EXPECT_DOUBLE_EQ(div.lowerBound(), c.ticks.first());
        EXPECT_DOUBLE_EQ(div.upperBound(), c.ticks.last());
        canvasImage(*plot);
    }
}

// 0.8 from minute 10 to 20: the fill colour stands above the threshold band's top over exactly
// those minutes (within 1 px), the band (grey, over the curve) below the threshold.
TEST(SeizurePlotICU, TheFilledProbabilityCoversItsMinutes)
{
    auto plot = seizurePlot(0.75, 0, kRegions, kSeizureAC);
    auto buffer = seizureBuffer(plot->xOffset);
    plot->updateCurve(buffer->rows, buffer->timeData, buffer->fillLevel);
    const QImage image = canvasImage(*plot);
    const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = plot->canvasMap(QwtPlot::yLeft);
    const int y = qRound(yMap.transform(0.78));
    const std::vector<int> filled = rowsOfColour(image, qRound(xMap.transform(plot->xOffset + 900)), kSeizureAC);
    EXPECT_FALSE(filled.empty());
    const std::vector<int> columns = columnsOfColour(image, y, kSeizureAC);
    ASSERT_FALSE(columns.empty());
    EXPECT_NEAR(columns.front(), xMap.transform(plot->xOffset + 600), 1.0);
    EXPECT_NEAR(columns.back(), xMap.transform(plot->xOffset + 1200), 1.0);
    // Below the threshold the band lies over the fill: no pure fill colour there.
    EXPECT_TRUE(columnsOfColour(image, qRound(yMap.transform(0.5)), kSeizureAC).empty());
    EXPECT_GT(plot->itemThreshold->z(), plot->curve->z());
}

// Five days of two values a second at the 7-day zoom (far more points than Qt fills as one
// polygon): 0.8 and more through the second day is filled over exactly that day, within a pixel.
TEST(SeizurePlotICU, FiveDaysAtTheSevenDayZoomAreFilledOverTheirDay)
{
    auto plot = seizurePlot(0.75, 0, kRegions, kSeizureAC);
    PlotCurveBufferICU buffer;
    buffer.rowCount = 1;
    buffer.referenceRate = Rational::Rational<int>(256, 1);
    buffer.outputConfig.samplesPerSecond = Rational::Rational<int>(2, 1);
    buffer.beginX = plot->xOffset;
    ASSERT_EQ(buffer.init(), 0);
    const int perDay = 2 * 86400;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(0, 0.15);
    for (int day = 0; day < 5; ++day) {
        ublas_matrix_dc values{size_t(perDay), 1};
        for (int i = 0; i < perDay; ++i)
            values(size_t(i), 0) = (day == 1 ? 0.8 : 0.0) + noise(random);
        ASSERT_EQ(buffer.insertData(values, day * perDay), 0);
    }
    plot->updateCurve(buffer.rows, buffer.timeData, buffer.fillLevel);
    plot->setAxisScale(QwtPlot::xBottom, plot->xOffset, plot->xOffset + 7 * 86400.0, 129600);
    const QImage image = canvasImage(*plot);
    const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = plot->canvasMap(QwtPlot::yLeft);
    const std::vector<int> columns = columnsOfColour(image, qRound(yMap.transform(0.78)), kSeizureAC);
    ASSERT_FALSE(columns.empty());
    EXPECT_NEAR(columns.front(), xMap.transform(plot->xOffset + 86400), 1.0);
    EXPECT_NEAR(columns.back(), xMap.transform(plot->xOffset + 2 * 86400), 1.0);
    EXPECT_EQ(int(columns.size()), columns.back() - columns.front() + 1);
}

// 0.9 from minute 5 to 15 and from minute 35 to 45, the stretch between written by no block: the
// filled curve is broken there, its columns as bare as those past the last value, with few points
// (Qwt's fill) and with many (the fill per pixel column).
TEST(SeizurePlotICU, AFilledCurveIsBrokenOverAStretchNoBlockWrote)
{
    for (const Rational::Rational<int> &rate : {Rational::Rational<int>(1, 5), Rational::Rational<int>(2, 1)}) {
        SCOPED_TRACE(rate.numerator() * 10 / rate.denominator());
        auto plot = seizurePlot(0.75, 0, kRegions, kSeizureAC);
        PlotCurveBufferICU buffer;
        buffer.rowCount = 1;
        buffer.referenceRate = Rational::Rational<int>(256, 1);
        buffer.outputConfig.samplesPerSecond = rate;
        buffer.beginX = plot->xOffset;
        ASSERT_EQ(buffer.init(), 0);
        const int perMinute = 60 * rate.numerator() / rate.denominator();
        for (int minute : {5, 35}) {
            ublas_matrix_dc values(size_t(10 * perMinute), 1, 0.9);
            ASSERT_EQ(buffer.insertData(values, minute * perMinute), 0);
        }
        plot->updateCurve(buffer.rows, buffer.timeData, buffer.fillLevel);
        const QImage image = canvasImage(*plot);
        const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
        const QwtScaleMap yMap = plot->canvasMap(QwtPlot::yLeft);
        auto column = [&](double minute) { return qRound(xMap.transform(plot->xOffset + minute * 60)); };
        const std::vector<int> filled = columnsOfColour(image, qRound(yMap.transform(0.85)), kSeizureAC);
        ASSERT_FALSE(filled.empty());
        std::vector<int> outside;
        for (int x : filled)
            if (!((x >= column(5) - 1 && x <= column(15) + 1) || (x >= column(35) - 1 && x <= column(45) + 1)))
                outside.push_back(x);
        EXPECT_TRUE(outside.empty()) << "filled outside minutes 5 to 15 and 35 to 45 (columns " << column(5) << " to "
                                     << column(15) << ", " << column(35) << " to " << column(45)
                                     << "): " << ::testing::PrintToString(outside);
        EXPECT_FALSE(rowsOfColour(image, column(10), kSeizureAC).empty());
        EXPECT_FALSE(rowsOfColour(image, column(40), kSeizureAC).empty());
        // Past the last value nothing of the curve is drawn; in the gap nothing either.
        const int bare = column(52);
        for (double minute : {17.0, 25.0, 33.0}) {
            const int x = column(minute);
            int differing = 0;
            for (int y = 0; y < image.height(); ++y)
                differing += image.pixel(x, y) != image.pixel(bare, y);
            EXPECT_EQ(differing, 0) << "column of minute " << minute;
        }
    }
}

// The band covers the processed range: begin 10:00:00, end 10:30:00.5 is 1800.5 s wide.
TEST(SeizurePlotICU, TheBandCoversTheProcessedRange)
{
    auto plot = seizurePlot(0.75, 0, kRegions, kSeizureAC);
    plot->patientEnd = at("2024-03-07 10:30:00.500");
    plot->updateProcessedShape();
    EXPECT_DOUBLE_EQ(plot->itemThreshold->boundingRect().width(), 1800.5);
    EXPECT_DOUBLE_EQ(plot->itemThreshold->boundingRect().height(), 0.75);
    const QImage image = canvasImage(*plot);
    const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = plot->canvasMap(QwtPlot::yLeft);
    const QColor background = image.pixelColor(image.width() - 3, qRound(yMap.transform(0.4)));
    const std::vector<int> band = columnsWhere(image, qRound(yMap.transform(0.4)), [&](const QColor &c) {
        return c.red() < background.red() - 5 && std::abs(c.red() - c.green()) <= 1 && std::abs(c.red() - c.blue()) <= 1;
    });
    ASSERT_FALSE(band.empty());
    EXPECT_NEAR(band.back(), xMap.transform(plot->xOffset + 1800.5), 1.0);
    // An unset end leaves the band as it was.
    plot->patientEnd = pt::ptime();
    plot->updateProcessedShape();
    EXPECT_DOUBLE_EQ(plot->itemThreshold->boundingRect().width(), 1800.5);
}

// A region without data (no channel for the plot's index, or a "_NODATA_" label) shows the red
// note instead of the grid and never reads the buffer.
TEST(SeizurePlotICU, ARegionWithoutDataShowsTheNoteAndReadsNothing)
{
    struct Case
    {
        std::map<int, QString> channels;
        bool note;
        QString text;
    };
    const Case cases[] = {
        {{{0, QStringLiteral("_NODATA_Left")}}, true, QStringLiteral("No probability data available for region Left.")},
        {{}, true, QStringLiteral("No probability data available for region .")},
        {{{0, QStringLiteral("Left")}}, false, QStringLiteral("No probability data available for region Left.")},
    };
    for (const Case &c : cases) {
        auto plot = seizurePlot(0.75, 0, c.channels, kSeizureAC);
        // A buffer without rows, as a configuration without channels gives.
        PlotCurveBufferICU empty;
        std::vector<double *> noRows;
        plot->updateCurve(c.note ? noRows : seizureBuffer(plot->xOffset)->rows, nullptr, c.note ? 720 : 0);
        EXPECT_EQ(plot->curve->dataSize(), 0u);
        EXPECT_EQ(plot->noDataLabel->isVisible(), c.note);
        EXPECT_EQ(plot->grid->isVisible(), !c.note);
        EXPECT_EQ(plot->noDataLabel->text().text(), c.text);
        const QImage image = canvasImage(*plot);
        bool red = false;
        for (int y = 0; y < image.height() && !red; ++y)
            for (int x = 0; x < image.width() && !red; ++x)
                red = image.pixelColor(x, y) == QColor(180, 0, 0);
        EXPECT_EQ(red, c.note);
    }
}

namespace {

s_SeizureMarker marker(int id, const char *type, const char *begin, const char *end, const QColor &colour)
{
    s_SeizureMarker m;
    m.markerID = id;
    m.markerType = QString::fromLatin1(type);
    m.beginTime = at(begin);
    m.endTime = at(end);
    m.color = colour;
    return m;
}

struct Strip
{
    Strip()
    {
        plot = shownPlot<PlotMarkers>(kBegin, kEnd, 800, 60);
        markers[3] = marker(3, "Seizure AC", "2024-03-07 10:10:00", "2024-03-07 10:11:00", kSeizureAC);
        markers[5] = marker(5, "axb", "2024-03-07 10:10:20", "2024-03-07 10:11:40", QColor(0, 0, 255));
        markers[7] = marker(7, "Seizure ESE", "2024-03-07 10:20:00", "2024-03-07 10:20:00.400", kSeizureESE);
        markers[8] = marker(8, "axb", "2024-03-07 10:30:00", "2024-03-07 10:31:00", QColor(0, 0, 255));
        markers[9] = marker(9, "axb", "2024-03-07 10:30:00", "2024-03-07 10:30:30", QColor(0, 0, 255));
        plot->markers = &markers;
        plot->slot_updateTypeFilter({QStringLiteral("All types")});
        plot->updateSeizurePlotMarkerItems(markers);
    }
    double x(double seconds) const { return plot->xOffset + seconds; }

    std::unique_ptr<PlotMarkers> plot;
    std::map<int, s_SeizureMarker> markers;
};

}  // namespace

// Each bar spans its marker's time in the stored colour (a seizure over an ordinary marker); a
// marker shorter than a second is a second wide.
TEST(MarkerStripICU, BarsSpanTheirMarkersInTheirColours)
{
    Strip strip;
    const QImage image = canvasImage(*strip.plot);
    const QwtScaleMap xMap = strip.plot->canvasMap(QwtPlot::xBottom);
    const int y = image.height() / 2;
    struct Case
    {
        QColor colour;
        double from, to;
    };
    // The seizure (z 2) covers the ordinary marker (z 1) where they overlap.
    for (const Case &c : {Case{kSeizureAC, 600, 660}, Case{QColor(0, 0, 255), 660, 700}, Case{kSeizureESE, 1200, 1201}}) {
        const QColor outline = c.colour.darker(150);
        std::vector<int> columns = columnsWhere(image, y, [&](const QColor &p) { return p.rgb() == c.colour.rgb() || p.rgb() == outline.rgb(); });
        columns.erase(std::remove_if(columns.begin(), columns.end(),
                                     [&](int col) { return col < xMap.transform(strip.x(c.from)) - 3 ||
                                                           col > xMap.transform(strip.x(c.to)) + 3; }),
                      columns.end());
        ASSERT_FALSE(columns.empty()) << c.colour.name().toStdString();
        EXPECT_NEAR(columns.front(), xMap.transform(strip.x(c.from)), 1.0) << c.colour.name().toStdString();
        EXPECT_NEAR(columns.back(), xMap.transform(strip.x(c.to)), 1.0) << c.colour.name().toStdString();
    }
    EXPECT_DOUBLE_EQ(strip.plot->shapeItems.at(7)->boundingRect().width(), 1.0);
}

// A marker stored without an end (a NULL or empty end text reads as no time) is a second wide at
// its begin, as a marker shorter than a second is, and drawing it is no failure of the window.
TEST(MarkerStripICU, AMarkerWithoutAnEndIsASecondWideAtItsBegin)
{
    Strip strip;
    QSignalSpy errors(strip.plot.get(), SIGNAL(sig_sendGUIError()));
    s_SeizureMarker open = marker(11, "axb", "2024-03-07 10:40:00", "2024-03-07 10:40:00", QColor(0, 0, 255));
    open.endTime = pt::ptime();
    strip.markers[11] = open;
    strip.plot->updateSeizurePlotMarkerItems({{11, open}});
    EXPECT_EQ(errors.count(), 0);
    ASSERT_EQ(strip.plot->shapeItems.count(11), 1u);
    const QRectF bar = strip.plot->shapeItems.at(11)->boundingRect();
    EXPECT_DOUBLE_EQ(bar.left(), strip.x(2400));
    EXPECT_DOUBLE_EQ(bar.width(), 1.0);
}

TEST(MarkerStripICU, AClickPicksTheTopmostBarAndTheSelectedOneWins)
{
    Strip strip;
    struct Case
    {
        double seconds;
        int id;
    };
    // Seizure over ordinary; the ordinary alone; equal z and begin: the higher id; nothing.
    for (const Case &c : {Case{630, 3}, Case{680, 5}, Case{1810, 9}, Case{1850, 8}, Case{900, -1}})
        EXPECT_EQ(strip.plot->markerIdAt(QPointF(strip.x(c.seconds), 0.5)), c.id) << c.seconds;
    strip.plot->slot_selectMarker(5);
    EXPECT_EQ(strip.plot->shapeItems.at(5)->z(), 10);
    EXPECT_EQ(strip.plot->markerIdAt(QPointF(strip.x(630), 0.5)), 5);
    // An id the map does not hold changes nothing.
    strip.plot->slot_selectMarker(42);
    EXPECT_EQ(strip.plot->shapeItems.at(5)->z(), 10);

    // A real click on the canvas selects the seizure's bar and announces it.
    strip.plot->slot_selectMarker(3);
    QSignalSpy selected(strip.plot.get(), SIGNAL(sig_selectMarker(int)));
    const QwtScaleMap xMap = strip.plot->canvasMap(QwtPlot::xBottom);
    const QPoint point(qRound(xMap.transform(strip.x(1830))), strip.plot->canvas()->height() / 2);
    QTest::mouseClick(strip.plot->canvas(), Qt::LeftButton, Qt::NoModifier, point);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 9);
    EXPECT_EQ(strip.plot->shapeItems.at(9)->z(), 10);
    EXPECT_EQ(strip.plot->shapeItems.at(3)->z(), 2);
    QTest::mouseClick(strip.plot->canvas(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(qRound(xMap.transform(strip.x(900))), point.y()));
    EXPECT_EQ(selected.count(), 1);
}

TEST(MarkerStripICU, TheTypeFilterAndTheVisibleListShowExactlyTheirBars)
{
    Strip strip;
    auto shown = [&] {
        std::vector<int> ids;
        for (const auto &entry : strip.plot->shapeItems)
            if (entry.second->isVisible())
                ids.push_back(entry.first);
        return ids;
    };
    strip.plot->slot_updateTypeFilter({QStringLiteral("Seizure AC"), QStringLiteral("Seizure ESE")});
    EXPECT_EQ(shown(), (std::vector<int>{3, 7}));
    strip.plot->slot_updateTypeFilter({QStringLiteral("seizure ac"), QStringLiteral("All types")});
    EXPECT_EQ(shown(), (std::vector<int>{3, 5, 7, 8, 9}));
    strip.plot->slot_updateTypeFilter({});
    EXPECT_TRUE(shown().empty());
    strip.plot->slot_visibleMarkers({5, 9, 42});
    EXPECT_EQ(shown(), (std::vector<int>{5, 9}));
    strip.plot->slot_visibleMarkers({});
    EXPECT_TRUE(shown().empty());
    // Bars drawn while the filter is empty stay hidden; removed bars are gone.
    strip.markers[11] = marker(11, "Seizure AC", "2024-03-07 10:40:00", "2024-03-07 10:41:00", kSeizureAC);
    strip.plot->updateSeizurePlotMarkerItems({{11, strip.markers[11]}});
    EXPECT_FALSE(strip.plot->shapeItems.at(11)->isVisible());
    strip.plot->removePlotMarkerItem(11);
    EXPECT_FALSE(strip.plot->shapeItems.count(11));
    EXPECT_EQ(strip.plot->markerIdAt(QPointF(strip.x(2430), 0.5)), -1);
}

// Only drawn bars are picked: under a hidden seizure the drawn marker below it, beside a hidden
// bar of the same begin the drawn one, and where only hidden bars lie nothing, instead of the
// hidden bar being selected in the list and the cursor snapping to its begin.
TEST(MarkerStripICU, AClickPicksNoHiddenBar)
{
    Strip strip;
    strip.plot->slot_visibleMarkers({5, 8});
    struct Case
    {
        double seconds;
        int id;
    };
    for (const Case &c : {Case{630, 5}, Case{680, 5}, Case{1810, 8}, Case{1200.5, -1}, Case{900, -1}})
        EXPECT_EQ(strip.plot->markerIdAt(QPointF(strip.x(c.seconds), 0.5)), c.id) << c.seconds;
    QSignalSpy selected(strip.plot.get(), SIGNAL(sig_selectMarker(int)));
    const QwtScaleMap xMap = strip.plot->canvasMap(QwtPlot::xBottom);
    QTest::mouseClick(strip.plot->canvas(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(qRound(xMap.transform(strip.x(630))), strip.plot->canvas()->height() / 2));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 5);
}

// A running detector sends a seizure again each time it moves the seizure's end: a bar that the
// marker list shows hidden stays hidden (the stored flag stays as the user set it), one it shows
// stays shown, and a marker new to the list is drawn, instead of every re-sent bar showing again.
TEST(MarkerStripICU, AReSentMarkerKeepsTheVisibilityTheListGaveIt)
{
    Strip strip;
    auto shown = [&] {
        std::vector<int> ids;
        for (const auto &entry : strip.plot->shapeItems)
            if (entry.second->isVisible())
                ids.push_back(entry.first);
        return ids;
    };
    strip.plot->slot_visibleMarkers({3, 8, 9});
    ASSERT_EQ(shown(), (std::vector<int>{3, 8, 9}));
    std::map<int, s_SeizureMarker> again;
    for (int id : {3, 5, 7}) {
        strip.markers[id].endTime += pt::minutes(2);
        again[id] = strip.markers[id];
    }
    strip.markers[12] = marker(12, "Seizure AC", "2024-03-07 10:50:00", "2024-03-07 10:51:00", kSeizureAC);
    again[12] = strip.markers[12];
    strip.plot->updateSeizurePlotMarkerItems(again);
    EXPECT_EQ(shown(), (std::vector<int>{3, 8, 9, 12}));
    EXPECT_NEAR(strip.plot->shapeItems.at(5)->boundingRect().right(), strip.x(700 + 120), 1e-6);
    // The type filter still decides over a bar the list shows.
    strip.plot->slot_updateTypeFilter({QStringLiteral("Seizure ESE")});
    strip.plot->updateSeizurePlotMarkerItems({{3, strip.markers[3]}});
    EXPECT_FALSE(strip.plot->shapeItems.at(3)->isVisible());
}

// A seizure the list has selected and the detector sends again with a later end keeps its black
// outline over the whole new span and stays on top of the marker it overlaps, instead of the
// re-drawn bar getting the plain look back while the list still shows it selected.
TEST(MarkerStripICU, AReSentSelectedMarkerStaysHighlighted)
{
    Strip strip;
    strip.plot->slot_selectMarker(3);
    strip.markers[3].endTime = at("2024-03-07 10:12:00");
    strip.plot->updateSeizurePlotMarkerItems({{3, strip.markers[3]}});
    const QwtPlotShapeItem *bar = strip.plot->shapeItems.at(3);
    EXPECT_EQ(bar->z(), 10);
    EXPECT_EQ(bar->pen().color(), QColor(Qt::black));
    EXPECT_EQ(bar->pen().width(), 2);
    EXPECT_NEAR(bar->boundingRect().right(), strip.x(720), 1e-6);
    // On screen: black outline columns at the bar's begin and at its new end.
    const QImage image = canvasImage(*strip.plot);
    const QwtScaleMap xMap = strip.plot->canvasMap(QwtPlot::xBottom);
    const std::vector<int> black =
        columnsWhere(image, image.height() / 2, [](const QColor &p) { return p.rgb() == QColor(Qt::black).rgb(); });
    auto near = [&](double seconds) {
        const double c = xMap.transform(strip.x(seconds));
        return std::any_of(black.begin(), black.end(), [&](int col) { return std::fabs(col - c) <= 2; });
    };
    EXPECT_TRUE(near(600));
    EXPECT_TRUE(near(720));
    // Another marker sent again keeps its plain look.
    strip.plot->updateSeizurePlotMarkerItems({{5, strip.markers[5]}});
    EXPECT_EQ(strip.plot->shapeItems.at(5)->z(), 1);
}

TEST(CursorInfoICU, ReadOutTextsAndBoxHeights)
{
    CurrentCursorInfoWidgetICU box;
    box.resize(219, 392);
    auto label = [&](const char *name) { return box.findChild<QLabel *>(QLatin1String(name))->text(); };
    const pt::ptime time = at("2024-03-07 09:48:30.250");
    struct Case
    {
        int type;
        std::function<void()> set;
        const char *label;
        QString text;
        int height;
    };
    const Case cases[] = {
        {6, [&] { box.setSeizureICUValue({time, 12.34}); }, "", QStringLiteral("12.3 %"), 55},
        {7, [&] { box.setSeizureICUValue({time, 0}); }, "", QStringLiteral("0.0 %"), 70},
        {8, [&] { box.setSeizureICUValue({time, 99.96}); }, "", QStringLiteral("100.0 %"), 70},
        {3, [&] { box.setAEEGMinMax({time, 13, 20}); }, "minLbl", QStringLiteral("20 uV"), 80},
        {3, [&] { box.setAEEGMinMax({time, 10, 20}); }, "maxLbl", QStringLiteral("100 uV"), 80},
        {2, [&] { box.setBackgroundFrequencies(49.5f, -0.5f, -1.5f, 1, 5, -1, 0, 4); }, "deltaLbl", QStringLiteral("50 %"), 125},
        {2, [&] { box.setBackgroundFrequencies(49.5f, -0.5f, -1.5f, 1, 5, -1, 0, 4); }, "alphaLbl", QStringLiteral("-1 %"), 125},
        {2, [&] { box.setBackgroundFrequencies(49.5f, -0.5f, -1.5f, 1, 5, -1, 0, 4); }, "deltaDescLbl", QString(), 125},
        {2, [&] { box.setBackgroundFrequencies(49.5f, -0.5f, -1.5f, 1, 5, -1, 0, 4); }, "betaDescLbl", QStringLiteral("(> 200 uV)"), 125},
        {4, [&] { box.setContinuity(true, 74.5f, 10.f); }, "percAmpDropLbl", QStringLiteral("75 %"), 95},
        {4, [&] { box.setContinuity(false, 74.5f, 10.f); }, "percSuppTimeLbl", QStringLiteral("10 %"), 80},
        {5, [&] { box.setHeartRate({time, 108}); }, "bpmLbl", QStringLiteral("108 bpm"), 55},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        box.infoType = c.type;
        if (c.type == 2 || c.type == 4) {
            c.set();
            box.setPositionInTime(time);
        } else {
            box.setPositionInTime(time);
            c.set();
        }
        EXPECT_EQ(label("positionLbl"), QStringLiteral("2024-03-07 09:48:30"));
        if (c.type >= 6) {
            QLabel *const own[] = {box.seizureICUProbabilityLbl, box.seizureICUBurdenShortLbl, box.seizureICUBurdenLongLbl};
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(own[k]->text(), 6 + k == c.type ? c.text : QString());
        } else {
            EXPECT_EQ(label(c.label), c.text) << c.label;
        }
        EXPECT_EQ(box.height(), c.height);
        EXPECT_EQ(box.width(), 219);
        EXPECT_EQ(box.seizureICUProbabilityWidget->isVisibleTo(&box), c.type == 6);
        EXPECT_EQ(box.findChild<QWidget *>(QStringLiteral("heartRateWidget"))->isVisibleTo(&box), c.type == 5);
    }
    // A setter of another type clears its labels; a time that is not set changes nothing.
    box.infoType = 5;
    box.setSeizureICUValue({time, 50});
    EXPECT_EQ(box.seizureICUBurdenLongLbl->text(), QString());
    LogCapture log;
    box.setPositionInTime(pt::ptime());
    EXPECT_EQ(label("positionLbl"), QStringLiteral("2024-03-07 09:48:30"));
    EXPECT_TRUE(LogCapture::contains(QtWarningMsg, QStringLiteral("CurrentCursorInfoWidgetICU::setPositionInTime:: Position in "
                                                                  "time for currentinfowidget not set because overgiven time "
                                                                  "is not a date time.")));
}
