// The plots filled with known results as the trend widget's maps, drawn with the real Qwt and
// measured on their canvases: curves on their ticks, band boundaries, the attenuation line, the
// seizure triangle at its time, colours against Python's colorsys.
#include "PlotBGFrequency.h"
#include "PlotContinuity.h"
#include "PlotCurveBuffer.h"
#include "PlotPatterns.h"
#include "PlotSeizures.h"
#include "PlotTestSupport.h"
#include "PlotTimeSeries.h"

#include <qwt_plot_grid.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_draw.h>

#include <qwt_plot_legenditem.h>

#include <QApplication>
#include <QPainter>

#include <cmath>
#include <random>

namespace {

const pt::ptime kBegin = at("2024-03-05 10:20:30");
const pt::ptime kEnd = at("2024-03-05 12:20:30");
const QColor kGridGray(160, 160, 164);

s_OutputConfig outputConfig(const QString &label)
{
    s_OutputConfig config;
    config.samplesPerSecond = Rational::Rational<int>(1, 1);
    config.channelMap = {{0, label}};
    return config;
}

// Fills a buffer with one hour of a constant value from the plot's begin and hands it to the plot.
template <class P>
void fillOneHour(P &plot, PlotCurveBuffer &buffer, int valuesPerSample, double value)
{
    buffer.rowCount = 1;
    buffer.valuesPerSample = valuesPerSample;
    buffer.stepRatio = Rational::Rational<int>(1, 1);
    buffer.outputConfig = plot.outputConfig;
    buffer.startX = plot.xOffset;
    ASSERT_EQ(buffer.init(), 0);
    s_AEEGMarker block;
    block.timeIdx = 0;
    block.result = ublas_matrix_dc(size_t(3600 * valuesPerSample), 1, value);
    std::map<int, s_AEEGMarker> blocks{{0, block}};
    ASSERT_EQ(buffer.insertData(blocks), 0);
    plot.setCurveData(buffer.rows, buffer.timeData, buffer.fillCount);
}

// The curve's row in the first sixth of the canvas and the grid line nearest to it in the
// empty last fifth; both must be the tick's row.
template <class P>
void expectCurveOnTick(P &plot, const QColor &curveColour, double tickValue)
{
    const QImage image = canvasImage(plot);
    const std::vector<int> curveRows = rowsOfColour(image, image.width() / 6, curveColour);
    ASSERT_FALSE(curveRows.empty());
    const std::vector<int> gridRows = rowsOfColour(image, image.width() * 4 / 5, kGridGray);
    ASSERT_FALSE(gridRows.empty());
    const double curveRow = mean(curveRows);
    int nearest = gridRows.front();
    for (int row : gridRows)
        if (std::fabs(row - curveRow) < std::fabs(nearest - curveRow))
            nearest = row;
    EXPECT_LE(std::fabs(curveRow - nearest), 1.0) << "curve at " << curveRow << ", grid line at " << nearest;
    EXPECT_LE(std::fabs(nearest - plot.canvasMap(QwtPlot::yLeft).transform(tickValue)), 1.0);
}

// A burst-suppression segment: 75 % attenuation (inter-burst 5, bursts 20 uV), 75 % suppression
// time (3 s of 4), the red background.
s_BGEEGMarker burstSuppression(const pt::ptime &begin, const pt::ptime &end)
{
    s_BGEEGMarker s;
    s.beginTime = begin;
    s.endTime = end;
    s.voltageIBI = 5;
    s.voltageBurst = 20;
    s.Tibi = 3;
    s.Tburst = 1;
    s.continuityIndex = 3;
    s.suppressionFlag = true;
    return s;
}

} // namespace

TEST(TrendPlotScreen, AConstantAEEGOf50MicrovoltsLiesOnThe50Tick)
{
    auto plot = shownPlot<PlotAEEGLR>(kBegin, kEnd);
    plot->outputConfig = outputConfig(QStringLiteral("Left"));
    plot->initializeYAxis();
    plot->setLabelText(QStringLiteral("Amplitude-integrated eeg"));
    EXPECT_EQ(plot->axisScaleDraw(QwtPlot::yLeft)->label(10 * std::log10(50.0)).text(), QStringLiteral("50 uV"));
    PlotCurveBuffer buffer;
    fillOneHour(*plot, buffer, 2, 10 * std::log10(50.0));
    expectCurveOnTick(*plot, QColor(52, 59, 143), 10 * std::log10(50.0));
}

TEST(TrendPlotScreen, AHeartRateOf120LiesOnThe120Tick)
{
    auto plot = shownPlot<PlotHeartRate>(kBegin, kEnd);
    plot->outputConfig = outputConfig(QStringLiteral("BPM"));
    plot->initializeYAxis();
    EXPECT_EQ(plot->axisScaleDraw(QwtPlot::yLeft)->label(120).text(), QStringLiteral("120 bpm"));
    PlotCurveBuffer buffer;
    fillOneHour(*plot, buffer, 1, 120.0);
    expectCurveOnTick(*plot, QColor(100, 100, 100), 120.0);
}

// A channel without data shows the red notice instead of the grid; an output without any channel
// is such a channel too, and a curve handed no rows draws nothing.
TEST(TrendPlotScreen, AChannelWithoutDataShowsTheNoticeInsteadOfTheGrid)
{
    struct Case
    {
        std::map<int, QString> channels;
        bool notice;
        QString text;
    };
    const Case cases[] = {
        {{{0, QStringLiteral("Frontal_NODATA_")}}, true, QStringLiteral("No EEG data available for region Frontal.")},
        {{{0, QStringLiteral("Frontal")}}, false, QStringLiteral("No EEG data available for region Frontal.")},
        {{}, true, QStringLiteral("No EEG data available for region .")},
    };
    for (const Case &c : cases) {
        auto plot = shownPlot<PlotAEEGLR>(kBegin, kEnd);
        plot->outputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        plot->outputConfig.channelMap = c.channels;
        plot->initializeYAxis();
        plot->setCurveData({}, nullptr, 10);
        ASSERT_NE(plot->noDataLabel, nullptr);
        EXPECT_EQ(plot->noDataLabel->isVisible(), c.notice);
        EXPECT_EQ(plot->grid->isVisible(), !c.notice);
        EXPECT_EQ(plot->noDataLabel->text().text(), c.text);
        const QImage image = canvasImage(*plot);
        bool red = false, gray = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                red = red || image.pixelColor(x, y) == QColor(180, 0, 0);
                gray = gray || image.pixelColor(x, y) == kGridGray;
            }
        EXPECT_EQ(red, c.notice);
        EXPECT_EQ(gray, !c.notice);
    }
}

TEST(TrendPlotScreen, FrequencyBandsStackAtTheirSharesInTheirColours)
{
    auto plot = shownPlot<PlotBGFrequency>(kBegin, kEnd);
    dorvikBGEEGMap segments;
    s_BGEEGMarker s;
    s.markerID = 1;
    s.beginTime = at("2024-03-05 10:30:30");
    s.endTime = at("2024-03-05 11:30:30");
    s.freqDeltaPerc = 40;
    s.freqThetaPerc = 30;
    s.freqAlphaPerc = 20;
    s.freqBetaPerc = 10;
    s.ampDeltaIndex = s.ampThetaIndex = s.ampAlphaIndex = s.ampBetaIndex = 2;
    segments[1] = s;
    plot->bgeegMap = &segments;
    plot->updatePlotMarkerItems(segments);
    const QImage image = canvasImage(*plot);
    const int column = int(plot->timeToCanvasX(plot->xOffset + 2400));
    const QwtScaleMap y = plot->canvasMap(QwtPlot::yLeft);
    // Hue and saturation per band from the bottom (delta) to the top (beta), lightness of index 2.
    const int hues[4][2] = {{258, 241}, {32, 241}, {86, 132}, {210, 239}};
    const double tops[4] = {0.4, 0.7, 0.9, 1.0};
    double lower = 0;
    for (int band = 0; band < 4; ++band) {
        const QColor expected = colorsysHsl(hues[band][0], hues[band][1], 183);
        ASSERT_TRUE(expected.isValid());
        const QColor drawn = image.pixelColor(column, int(std::round((y.transform(lower) + y.transform(tops[band])) / 2)));
        EXPECT_TRUE(closeColour(drawn, expected)) << band << ": " << drawn.name().toStdString() << " against "
                                                  << expected.name().toStdString();
        std::vector<int> rows;
        for (int r = 0; r < image.height(); ++r)
            if (closeColour(image.pixelColor(column, r), expected))
                rows.push_back(r);
        ASSERT_FALSE(rows.empty());
        // The band's upper boundary is its first row from the top.
        EXPECT_LE(std::fabs(rows.front() - y.transform(tops[band])), 1.0) << "band " << band;
        lower = tops[band];
    }
}

TEST(TrendPlotScreen, AttenuationOf75PercentIsTheLineAt140AboveTheBurstSuppressionBackground)
{
    auto plot = shownPlot<PlotContinuity>(kBegin, kEnd);
    dorvikBGEEGMap segments;
    segments[4] = burstSuppression(at("2024-03-05 10:30:30"), at("2024-03-05 11:30:30"));
    plot->bgeegMap = &segments;
    plot->updatePlotMarkerItems(segments);
    plot->addStartMarkerShape(604800);
    EXPECT_EQ(plot->axisScaleDraw(QwtPlot::yLeft)->label(140).text(), QStringLiteral("75 %"));
    EXPECT_EQ(plot->axisScaleDraw(QwtPlot::yLeft)->label(75).text(), QStringLiteral("75 %"));
    const QImage image = canvasImage(*plot);
    const int column = int(plot->timeToCanvasX(plot->xOffset + 2400));
    const std::vector<int> black = rowsOfColour(image, column, Qt::black);
    std::vector<int> upper, lower;
    const double middle = plot->canvasMap(QwtPlot::yLeft).transform(107.5);
    for (int row : black)
        (row < middle ? upper : lower).push_back(row);
    ASSERT_FALSE(upper.empty());
    ASSERT_FALSE(lower.empty());
    EXPECT_LE(std::fabs(mean(upper) - plot->canvasMap(QwtPlot::yLeft).transform(140)), 1.0);
    EXPECT_LE(std::fabs(mean(lower) - plot->canvasMap(QwtPlot::yLeft).transform(75)), 1.0);
    EXPECT_FALSE(rowsOfColour(image, column, QColor(255, 130, 130)).empty());
    // Outside the segment neither line nor background.
    const int outside = int(plot->timeToCanvasX(plot->xOffset + 7200));
    EXPECT_TRUE(rowsOfColour(image, outside, Qt::black).empty());
    EXPECT_TRUE(rowsOfColour(image, outside, QColor(255, 130, 130)).empty());
}

// The seizure strip and the main-term plot place the same begin time at the same x: the
// triangle's centre and the bar's left edge on the x of that time within 1 px.
TEST(TrendPlotScreen, ASeizureAndAPatternBeginningTogetherStandAtTheirTime)
{
    const pt::ptime seizureBegin = at("2024-03-05 10:50:00.500");
    const double expectedX = 1230 + 1770.5;  // 10:20:30 is 20 min 30 s past the hour
    auto strip = shownPlot<PlotSeizures>(kBegin, kEnd, 800, 80);
    dorvikSeizureMap seizures;
    s_SeizureMarker m;
    m.markerID = 9;
    m.beginTime = seizureBegin;
    m.endTime = seizureBegin + pt::seconds(60);
    m.markerType = QStringLiteral("Seizure-rhythmic");
    m.color = QColor(200, 30, 30);
    seizures[9] = m;
    strip->seizureMap = &seizures;
    strip->slot_updateTypeFilter({QStringLiteral("All types")});
    strip->updateSeizurePlotMarkerItems(seizures);
    const QImage stripImage = canvasImage(*strip);
    std::vector<int> columns;
    for (int y = 0; y < stripImage.height(); ++y)
        for (int x : columnsOfColour(stripImage, y, m.color))
            columns.push_back(x);
    ASSERT_FALSE(columns.empty());
    EXPECT_LE(std::fabs(mean(columns) - strip->canvasMap(QwtPlot::xBottom).transform(expectedX)), 1.0);

    auto mainTerm = shownPlot<PlotMainTerm>(kBegin, kEnd);
    dorvikMarkerMap patterns;
    s_DorvikMarker p;
    p.beginTime = seizureBegin;
    p.endTime = seizureBegin + pt::minutes(10);
    p.ACNSMT1 = 2;
    p.orientationArea = 5;
    p.ACNSMT2 = QStringLiteral("PD");
    patterns[3] = p;
    mainTerm->markerMap = &patterns;
    mainTerm->updatePlotMarkerItems(patterns);
    const QImage bars = canvasImage(*mainTerm);
    const int row = int(mainTerm->canvasMap(QwtPlot::yLeft).transform(1.5));
    const std::vector<int> barColumns = columnsOfColour(bars, row, QColor(81, 200, 251));
    ASSERT_FALSE(barColumns.empty());
    EXPECT_LE(std::fabs(barColumns.front() - mainTerm->canvasMap(QwtPlot::xBottom).transform(expectedX)), 1.0);
    // The generalised bar fills the rows Occipital to Frontal, not the lateralised rows.
    EXPECT_TRUE(columnsOfColour(bars, int(mainTerm->canvasMap(QwtPlot::yLeft).transform(3.6)), QColor(81, 200, 251)).empty());
}

// The pattern colours that Qt makes from HSL, against Python's colorsys.
TEST(TrendPlotScreen, PatternTypeColoursMatchColorsys)
{
    EXPECT_TRUE(closeColour(PlotBase::patternTypeColor(QStringLiteral("RTA")), colorsysHsl(32, 242, 165)));
    EXPECT_TRUE(closeColour(PlotBase::patternTypeColor(QStringLiteral("RAA")), colorsysHsl(86, 132, 165)));
}

// Days of values on a few hundred pixels: the curve draws each pixel column from its first,
// lowest, highest and last point, and covers the same rows in every column as Qwt's own curve
// drawing every point.
TEST(TrendPlotScreen, ADenseCurveCoversTheSameRowsAsEveryPointDrawn)
{
    auto plot = shownPlot<PlotHeartRate>(kBegin, kEnd, 500, 260);
    plot->outputConfig = outputConfig(QStringLiteral("BPM"));
    plot->initializeYAxis();
    PlotCurveBuffer buffer;
    buffer.rowCount = 1;
    buffer.stepRatio = Rational::Rational<int>(1, 1);
    buffer.outputConfig = plot->outputConfig;
    buffer.outputConfig.samplesPerSecond = Rational::Rational<int>(4, 1);
    buffer.startX = plot->xOffset;
    ASSERT_EQ(buffer.init(), 0);
    s_heartRateResults block;
    block.timeIdx = 0;
    const int n = 4 * 7200;  // two hours of 4 values a second
    block.heartRateResult = ublas_matrix_dc(size_t(n), 1);
    for (int i = 0; i < n; ++i)
        block.heartRateResult(size_t(i), 0) = 90 + 30 * std::sin(i / 3000.0) * ((i % 7) - 3) / 3.0;
    std::map<int, s_heartRateResults> blocks{{0, block}};
    ASSERT_EQ(buffer.insertData(blocks), 0);
    plot->setCurveData(buffer.rows, buffer.timeData, buffer.fillCount);
    const QColor colour(100, 100, 100);
    const QImage reduced = canvasImage(*plot);

    plot->curve->setVisible(false);
    QwtPlotCurve every;
    every.setPen(QPen(colour, 0));
    every.setRawSamples(buffer.timeData, buffer.rows[0], buffer.fillCount);
    every.attach(plot.get());
    const QImage full = canvasImage(*plot);
    every.detach();

    int columnsWithCurve = 0;
    for (int x = 0; x < full.width(); ++x) {
        const std::vector<int> a = rowsOfColour(reduced, x, colour);
        const std::vector<int> b = rowsOfColour(full, x, colour);
        ASSERT_EQ(a.empty(), b.empty()) << x;
        if (b.empty())
            continue;
        ++columnsWithCurve;
        EXPECT_LE(std::abs(a.front() - b.front()), 1) << x;
        EXPECT_LE(std::abs(a.back() - b.back()), 1) << x;
    }
    EXPECT_GT(columnsWithCurve, full.width() / 2);
}

namespace {

// A plot whose items can be drawn into an image both by the plot and by Qwt's own item drawing.
template <class P>
class TwoWayDrawn : public P
{
public:
    QImage items(bool byQwt) const
    {
        QImage image(this->canvas()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(235, 235, 235));
        QPainter painter(&image);
        QwtScaleMap maps[QwtPlot::axisCnt];
        for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
            maps[axis] = this->canvasMap(axis);
        const QRectF canvasRect = this->canvas()->contentsRect();
        if (byQwt)
            this->QwtPlot::drawItems(&painter, canvasRect, maps);
        else
            this->drawItems(&painter, canvasRect, maps);
        return image;
    }
};

int differingPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// Random records over five days: patterns of every type (and an unknown one), generalised and
// lateralised, some hidden, some beginning before the range; segments with and without burst
// suppression.
void randomRecords(dorvikMarkerMap &patterns, dorvikBGEEGMap &segments, const pt::ptime &begin)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0, 1);
    const char *types[] = {"PD", "RDA", "RDA+S", "RTA", "RAA", "XYZ"};
    for (int i = 0; i < 3000; ++i) {
        s_DorvikMarker m;
        m.markerID = i;
        m.beginTime = begin + pt::milliseconds(int64_t((unit(random) * 5.1 - 0.05) * 86400000));
        m.endTime = m.beginTime + pt::milliseconds(int64_t(1 + unit(random) * (i % 50 == 0 ? 7200000 : 60000)));
        m.ACNSMT1 = int(random() % 3);
        m.orientationSide = 1 + int(random() % 3);
        m.orientationArea = 1 + int(random() % 5);
        m.ACNSMT2 = QLatin1String(types[random() % 6]);
        m.frequency = float(0.1 + 20 * unit(random));
        patterns[i] = m;
    }
    for (int i = 0; i < 6000; ++i) {
        s_BGEEGMarker s;
        s.markerID = i;
        s.beginTime = begin + pt::seconds(72 * i - 600);
        s.endTime = s.beginTime + pt::seconds(10 + i % 60);
        s.voltageIBI = float(20 * unit(random));
        s.voltageBurst = 20;
        s.Tibi = float(4 * unit(random));
        s.Tburst = 1;
        s.continuityIndex = i % 5 == 0 ? 3 : 1;
        s.suppressionFlag = i % 10 != 5;
        // Shares constant over long stretches (the band tops of a run meet) or changing.
        const bool constant = (i / 500) % 2 == 0;
        s.freqDeltaPerc = constant ? 40 : float(50 * unit(random));
        s.freqThetaPerc = constant ? 30 : float(30 * unit(random));
        s.freqAlphaPerc = constant ? 20 : float(15 * unit(random));
        s.freqBetaPerc = 100 - s.freqDeltaPerc - s.freqThetaPerc - s.freqAlphaPerc;
        s.ampDeltaIndex = short(random() % 5);
        s.ampThetaIndex = short(i % 5);
        s.ampAlphaIndex = short((i / 40) % 5);
        s.ampBetaIndex = 0;
        segments[i] = s;
    }
}

template <class P>
void expectDrawnAsQwtDrawsThem(P &plot)
{
    const double spans[] = {604800, 86400, 7200, 300};
    for (double span : spans)
        for (double from : {-900.0, 0.0, 4321.7, 5 * 86400.0 - span / 2}) {
            plot.setAxisScale(QwtPlot::xBottom, plot.xOffset + from, plot.xOffset + from + span);
            plot.replot();
            const int differing = differingPixels(plot.items(false), plot.items(true));
            EXPECT_EQ(differing, 0) << plot.metaObject()->className() << ", " << span << " s from " << from;
        }
}

} // namespace

// Thousands of narrow shapes (patterns, burst-suppression lines and backgrounds, frequency
// bands) drawn by the plots give the same pixels as Qwt drawing every shape,
// at every zoom from 7 days to 5 minutes and with shapes beyond both edges.
TEST(TrendPlotScreen, ManyShapesDrawTheSamePixelsAsQwtDrawingEachOne)
{
    const pt::ptime begin = at("2024-03-05 10:17:42");
    const pt::ptime end = begin + pt::hours(5 * 24);
    dorvikMarkerMap patterns;
    dorvikBGEEGMap segments;
    randomRecords(patterns, segments, begin);

    auto mainTerm = shownPlot<TwoWayDrawn<PlotMainTerm>>(begin, end, 700, 200);
    mainTerm->markerMap = &patterns;
    mainTerm->hideRTA = true;
    mainTerm->addStartMarkerShape(604800);
    mainTerm->addProcessingDelayShape(604800);
    mainTerm->updatePlotMarkerItems(patterns);
    expectDrawnAsQwtDrawsThem(*mainTerm);

    auto frequency = shownPlot<TwoWayDrawn<PlotFrequency>>(begin, end, 700, 120);
    frequency->markerMap = &patterns;
    frequency->updatePlotMarkerItems(patterns);
    expectDrawnAsQwtDrawsThem(*frequency);

    auto continuity = shownPlot<TwoWayDrawn<PlotContinuity>>(begin, end, 700, 150);
    continuity->bgeegMap = &segments;
    continuity->addStartMarkerShape(604800);
    continuity->updatePlotMarkerItems(segments);
    continuity->addProcessingDelayShape(604800);
    expectDrawnAsQwtDrawsThem(*continuity);

    auto bands = shownPlot<TwoWayDrawn<PlotBGFrequency>>(begin, end, 700, 150);
    bands->bgeegMap = &segments;
    bands->updatePlotMarkerItems(segments);
    bands->addProcessingDelayShape(604800);
    expectDrawnAsQwtDrawsThem(*bands);
}

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
    int count = 0;
};

// Results that follow each other within the merge interval: the first batch is replotted at once,
// the next ones together once the interval has passed, and meanwhile nothing paints the canvas
// for them, while anything that draws it shows the new shapes; a direct replot ends the wait.
TEST(TrendPlotScreen, ResultsArrivingTogetherAreReplottedOnceAndNeverShownStale)
{
    auto plot = shownPlot<PlotContinuity>(kBegin, kEnd);
    dorvikBGEEGMap segments;
    const auto addSegment = [&](int id, int minute) {
        segments[id] = burstSuppression(kBegin + pt::minutes(minute), kBegin + pt::minutes(minute + 10));
        plot->bgeegMap = &segments;
        plot->updatePlotMarkerItems({{id, segments[id]}});
    };
    const QColor red(255, 130, 130);
    const auto redAt = [&](const QImage &image, int minute) {
        return !rowsOfColour(image, int(plot->timeToCanvasX(plot->xOffset + 60 * minute + 300)), red).empty();
    };
    PaintCounter paints(plot->canvas());
    QTest::qWait(PlotBase::mergeMilliseconds + 50);
    addSegment(1, 10);
    plot->replotMerged();
    EXPECT_FALSE(plot->replotPending());
    QApplication::processEvents();

    addSegment(2, 40);
    plot->replotMerged();
    addSegment(3, 70);
    plot->replotMerged();
    EXPECT_TRUE(plot->replotPending());
    paints.count = 0;
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 0);
    const QImage meanwhile = plot->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(redAt(meanwhile, 10) && redAt(meanwhile, 40) && redAt(meanwhile, 70));
    paints.count = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !plot->replotPending(); }, 2000));
    QTest::qWait(50);
    EXPECT_GE(paints.count, 1);

    addSegment(4, 100);
    plot->replotMerged();
    EXPECT_TRUE(plot->replotPending());
    plot->replot();
    EXPECT_FALSE(plot->replotPending());
    EXPECT_TRUE(redAt(canvasImage(*plot), 100));
}

// A legend drawn on the canvas still lists every shape attached after it, and shapes attached
// once it is gone leave it alone.
TEST(TrendPlotScreen, ALegendOnTheCanvasListsTheShapesAttachedAfterIt)
{
    auto plot = shownPlot<PlotContinuity>(at("2024-03-05 10:00:00"), at("2024-03-05 12:00:00"));
    auto *legend = new QwtPlotLegendItem;
    legend->attach(plot.get());
    plot->addStartMarkerShape(3600);
    plot->addProcessingDelayShape(3600);
    EXPECT_EQ(legend->plotItems().size(), 2);
    legend->detach();
    plot->addStartMarkerShape(7200);
    EXPECT_EQ(legend->plotItems().size(), 2);
    delete legend;
}

// A single-sample spike among days of flat values is drawn at its time's column up to its value,
// at the widest zoom and at a narrow one.
TEST(TrendPlotScreen, ASingleSampleSpikeOfADenseCurveIsDrawnAtItsTime)
{
    auto plot = shownPlot<PlotHeartRate>(kBegin, kBegin + pt::hours(120), 700, 260);
    plot->outputConfig = outputConfig(QStringLiteral("BPM"));
    plot->initializeYAxis();
    PlotCurveBuffer buffer;
    buffer.rowCount = 1;
    buffer.stepRatio = Rational::Rational<int>(1, 1);
    buffer.outputConfig = plot->outputConfig;
    buffer.outputConfig.samplesPerSecond = Rational::Rational<int>(2, 1);
    buffer.startX = plot->xOffset;
    ASSERT_EQ(buffer.init(), 0);
    s_heartRateResults block;
    block.timeIdx = 0;
    const int n = 2 * 86400;  // one day of two values a second
    const int spike = 123457;
    block.heartRateResult = ublas_matrix_dc(size_t(n), 1, 60.0);
    block.heartRateResult(size_t(spike), 0) = 170;
    std::map<int, s_heartRateResults> blocks{{0, block}};
    ASSERT_EQ(buffer.insertData(blocks), 0);
    plot->setCurveData(buffer.rows, buffer.timeData, buffer.fillCount);
    const QColor colour(100, 100, 100);
    const double spikeX = buffer.timeData[spike];
    for (double span : {604800.0, 7200.0}) {
        plot->setAxisScale(QwtPlot::xBottom, spikeX - span / 3, spikeX + 2 * span / 3);
        const QImage image = canvasImage(*plot);
        const int column = qRound(plot->timeToCanvasX(spikeX));
        const std::vector<int> rows = rowsOfColour(image, column, colour);
        ASSERT_FALSE(rows.empty()) << span;
        EXPECT_LE(std::abs(rows.front() - plot->canvasMap(QwtPlot::yLeft).transform(170)), 1.0) << span;
        // Away from the spike the curve stays on its flat value.
        const std::vector<int> flat = rowsOfColour(image, column + 20, colour);
        ASSERT_FALSE(flat.empty()) << span;
        EXPECT_LE(std::abs(flat.front() - plot->canvasMap(QwtPlot::yLeft).transform(60)), 1.0) << span;
    }
}

// Two stretches of values with a stretch between them that no block wrote: the curve is broken
// over the gap, with few points drawn as Qwt draws them and with many reduced per pixel column.
TEST(TrendPlotScreen, ACurveIsBrokenOverAStretchNoBlockWrote)
{
    for (const Rational::Rational<int> &rate : {Rational::Rational<int>(1, 60), Rational::Rational<int>(4, 1)}) {
        auto plot = shownPlot<PlotHeartRate>(kBegin, kEnd, 500, 260);
        plot->outputConfig = outputConfig(QStringLiteral("BPM"));
        plot->initializeYAxis();
        PlotCurveBuffer buffer;
        buffer.rowCount = 1;
        buffer.stepRatio = Rational::Rational<int>(1, 1);
        buffer.outputConfig = plot->outputConfig;
        buffer.outputConfig.samplesPerSecond = rate;
        buffer.startX = plot->xOffset;
        ASSERT_EQ(buffer.init(), 0);
        const int perHalfHour = 1800 * rate.numerator() / rate.denominator();
        std::map<int, s_heartRateResults> blocks;
        for (int k : {0, 2}) {  // minutes 0 to 30 and 60 to 90
            blocks[k].timeIdx = k * perHalfHour;
            blocks[k].heartRateResult = ublas_matrix_dc(size_t(perHalfHour), 1, 120.0);
        }
        ASSERT_EQ(buffer.insertData(blocks), 0);
        plot->setCurveData(buffer.rows, buffer.timeData, buffer.fillCount);
        const QImage image = canvasImage(*plot);
        const QColor colour(100, 100, 100);
        for (int minute : {15, 75}) {
            const std::vector<int> rows =
                rowsOfColour(image, qRound(plot->timeToCanvasX(plot->xOffset + minute * 60)), colour);
            ASSERT_FALSE(rows.empty()) << rate.numerator() << "/" << rate.denominator() << " at minute " << minute;
            EXPECT_LE(std::abs(rows.front() - plot->canvasMap(QwtPlot::yLeft).transform(120)), 1.0);
        }
        // No line down to 0 at the gap's edges: every pixel of the curve lies on its 120.
        const double at120 = plot->canvasMap(QwtPlot::yLeft).transform(120);
        for (int x = 0; x < image.width(); ++x)
            for (int y : rowsOfColour(image, x, colour))
                ASSERT_LE(std::fabs(y - at120), 1.0) << rate.numerator() << "/" << rate.denominator() << " at column "
                                                     << x << ", row " << y;
    }
}
