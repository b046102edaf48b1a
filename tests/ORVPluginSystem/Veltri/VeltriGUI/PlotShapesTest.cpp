// The marker shapes of the plot base and the plots that draw them: rows of the main-term plot,
// frequency lines, continuity lines, the background-frequency item sets and their removal, the
// zoom of the magnifier, the time axis of a begin time.
#include "PlotBGFrequency.h"
#include "PlotContinuity.h"
#include "PlotPatterns.h"
#include "PlotTestSupport.h"

#include <qwt_plot_shapeitem.h>
#include <qwt_scale_div.h>

#include <cmath>

namespace {

// This moment lies 17 min 42.5 s past the hour. The x axis counts seconds from the full hour, so
// 1062 (17 * 60 + 42, the half second dropped) is the x of the range's begin throughout these
// tests. Changing the time means changing every 1062 below.
const pt::ptime kBegin = at("2024-03-05 10:17:42.500");

// The records keep their items as void pointers, and the cast is right only for a field that holds
// a QwtPlotShapeItem. A null item gives a null rectangle whose centre is 0, which would pass a
// check against a line at 0, so callers check the pointer as well.
QRectF rectOf(void *item)
{
    return item ? static_cast<QwtPlotShapeItem *>(item)->shape().boundingRect() : QRectF();
}

} // namespace

TEST(TrendPlotBase, TheBeginTimeGivesTheOffsetRangeAndTicks)
{
    // Only one hour is processed, yet the axis is expected to span three: 1062 + 10800 = 11862.
    auto plot = shownPlot<PlotMainTerm>(kBegin, kBegin + pt::hours(1));
    EXPECT_EQ(plot->xOffset, 1062);
    const QwtScaleDiv &div = plot->axisScaleDiv(QwtPlot::xBottom);
    EXPECT_EQ(div.lowerBound(), 1062);
    EXPECT_EQ(div.upperBound(), 11862);
    const QList<double> ticks = div.ticks(QwtScaleDiv::MajorTick);
    ASSERT_GE(ticks.size(), 2);
    EXPECT_EQ(ticks[1] - ticks[0], 1800);
    // The x of 1800 is 10:30, a half-hour tick, and is expected to carry no text.
    EXPECT_EQ(plot->axisScaleDraw(QwtPlot::xBottom)->label(1800).text(), QString());
}

TEST(TrendPlotBase, ShapesOfTheFactory)
{
    struct Case
    {
        ShapeFactoryVeltri::Shape shape;
        QVector<int> codes;
        QPointF position;
        QSizeF size;
        QRectF expected;  // empty: an empty path
    };
    const Case cases[] = {
        {ShapeFactoryVeltri::PatternLocalization, {2, 1, 4}, {10, 0}, {5, 6.1}, {10, 0, 5, 1}},
        {ShapeFactoryVeltri::PatternLocalization, {2, 1, 5}, {10, 0}, {5, 6.1}, {10, 0, 5, 2.98}},
        {ShapeFactoryVeltri::PatternLocalization, {2, 1, 2}, {10, 0}, {5, 6.1}, {10, 2, 5, 0.98}},
        {ShapeFactoryVeltri::PatternLocalization, {2, 1, 1}, {10, 0}, {5, 6.1}, {10, 0, 5, 6.1}},
        {ShapeFactoryVeltri::PatternLocalization, {1, 2, 1}, {10, 0}, {5, 6.1}, {10, 3.1, 5, 1}},
        {ShapeFactoryVeltri::PatternLocalization, {1, 3, 1}, {10, 0}, {5, 6.1}, {10, 5.1, 5, 1}},
        {ShapeFactoryVeltri::PatternLocalization, {0, 1, 1}, {10, 0}, {5, 6.1}, {}},
        {ShapeFactoryVeltri::PatternLocalization, {2, 1}, {10, 0}, {5, 6.1}, {}},
        {ShapeFactoryVeltri::TopEdgeLine, {}, {10, -0.602}, {5, 1.204}, {10, 0.572, 5, 0.06}},
        {ShapeFactoryVeltri::TopEdgeBar, {}, {10, 0}, {5, 75}, {10, 74.5, 5, 1}},
        {ShapeFactoryVeltri::BackgroundRectangle, {}, {10, 40}, {5, 170}, {10, 40, 5, 170}},
    };
    for (const Case &c : cases) {
        const QPainterPath path = ShapeFactoryVeltri::createShape(c.shape, c.codes, c.position, c.size);
        // The rows ending in {} hold a default QRectF, which isNull() recognises by its zero width
        // and height.
        if (c.expected.isNull()) {
            EXPECT_TRUE(path.boundingRect().isNull()) << c.codes.size();
            continue;
        }
        const QRectF r = path.boundingRect();
        // In a QRectF top() is the smaller y, which is the lower edge on a plot axis that grows
        // upward. The tolerance covers sums such as -0.602 + 1.204, which are not exact in binary.
        EXPECT_NEAR(r.top(), c.expected.top(), 1e-9);
        EXPECT_NEAR(r.bottom(), c.expected.bottom(), 1e-9);
        EXPECT_NEAR(r.left(), c.expected.left(), 1e-9);
        EXPECT_NEAR(r.right(), c.expected.right(), 1e-9);
    }
}

// Pattern bars: drawn once per id, z by pattern type, hidden while the type's flag is set; the
// frequency line at log10 of the frequency limited to 0.25 .. 16 Hz.
TEST(TrendPlotBase, PatternBarsAndFrequencyLines)
{
    struct Case
    {
        QString type;
        float frequency;
        double z;
        bool hidden;
        double line;
        QColor colour;
    };
    // The detector's main-term texts come in either case: a lower-case type is its type, in its
    // colour as well as in its place and under its button.
    const Case cases[] = {{QStringLiteral("RDA+S"), 2, 3, true, std::log10(2.0), QColor(219, 81, 251)},
                          {QStringLiteral("PD"), 0.1f, 1, false, std::log10(0.25), QColor(81, 200, 251)},
                          {QStringLiteral("RTA"), 20, 4, false, std::log10(16.0), QColor::fromHsl(32, 242, 165)},
                          {QStringLiteral("XYZ"), 1, 0, false, 0, QColor(199, 199, 199)},
                          {QStringLiteral("rda+s"), 2, 3, true, std::log10(2.0), QColor(219, 81, 251)},
                          {QStringLiteral("pd"), 1, 1, false, 0, QColor(81, 200, 251)},
                          {QStringLiteral("Raa"), 1, 5, false, 0, QColor::fromHsl(86, 132, 165)}};
    auto mainTerm = shownPlot<PlotMainTerm>(kBegin, kBegin + pt::hours(1));
    auto frequency = shownPlot<PlotFrequency>(kBegin, kBegin + pt::hours(1));
    // The flag is set before anything is drawn, so the hidden rows check that new items start
    // hidden, not that a later toggle hides them.
    mainTerm->hideRDAS = frequency->hideRDAS = true;
    dorvikMarkerMap markers;
    int id = 0;
    for (const Case &c : cases) {
        s_DorvikMarker m;
        // Bars of 2 minutes start 10 minutes apart, so they never overlap: the one with id 2
        // covers x 2262 to 2382.
        m.beginTime = kBegin + pt::minutes(10 * id);
        m.endTime = m.beginTime + pt::minutes(2);
        m.ACNSMT1 = 1;
        m.orientationSide = 2;
        m.ACNSMT2 = c.type;
        m.frequency = c.frequency;
        markers[id++] = m;
    }
    // Both plots share one map and each stores its item in its own field of the same record. The
    // map has to be set before the update, because the loop below reads the items back from these
    // records.
    mainTerm->markerMap = frequency->markerMap = &markers;
    mainTerm->updatePlotMarkerItems(markers);
    frequency->updatePlotMarkerItems(markers);
    id = 0;
    for (const Case &c : cases) {
        const s_DorvikMarker &m = markers[id];
        auto *bar = static_cast<QwtPlotShapeItem *>(m.mainTermItem);
        auto *line = static_cast<QwtPlotShapeItem *>(m.frequencyItem);
        ASSERT_TRUE(bar && line);
        EXPECT_EQ(bar->z(), c.z);
        EXPECT_EQ(line->z(), c.z);
        EXPECT_EQ(bar->isVisible(), !c.hidden);
        EXPECT_EQ(line->isVisible(), !c.hidden);
        EXPECT_EQ(bar->brush().color(), c.colour) << c.type.toStdString();
        EXPECT_EQ(line->brush().color(), c.colour) << c.type.toStdString();
        EXPECT_NEAR(rectOf(bar).left(), 1062 + 600 * id, 1e-6);
        EXPECT_NEAR(rectOf(bar).width(), 120, 1e-6);
        EXPECT_NEAR(rectOf(bar).top(), 3.1, 1e-9);
        // The line is centred on the logarithm of the limited frequency: 0.1 Hz is raised to 0.25
        // and lies at about -0.602, 20 Hz is cut to 16 and lies at about 1.204, and 1 Hz lies at
        // 0.
        EXPECT_NEAR(rectOf(line).center().y(), c.line, 1e-6);
        // 60 s is the middle of the 120 s bar; 200 s is past its end but still before the next bar
        // at 600 s.
        EXPECT_TRUE(PlotMainTerm::shapeItemContainsTime(1062 + 600 * id + 60, bar));
        EXPECT_FALSE(PlotMainTerm::shapeItemContainsTime(1062 + 600 * id + 200, bar));
        ++id;
    }
    // Passing the same batch again must neither replace an item nor add one, so the plot still
    // holds one shape per row.
    void *first = markers[0].mainTermItem;
    mainTerm->updatePlotMarkerItems(markers);
    EXPECT_EQ(markers[0].mainTermItem, first);
    EXPECT_EQ(mainTerm->itemList(QwtPlotItem::Rtti_PlotShape).size(), int(std::size(cases)));
    // An empty type gets the same grey as the unknown type XYZ.
    EXPECT_EQ(PlotBase::patternTypeColor(QString()), QColor(199, 199, 199));
}

TEST(TrendPlotBase, ContinuityLinesAndTheirRemoval)
{
    auto plot = shownPlot<PlotContinuity>(kBegin, kBegin + pt::hours(1));
    struct Case
    {
        float ibi, burst, tibi, tburst;
        int index;
        bool flag;
        bool drawn;
        double attenuation, suppression;
        bool background;
    };
    // The suppression line is the share Tibi / (Tibi + Tburst): 3 / 4 gives 75 and 1 / 2 gives 50,
    // while the row with its flag off expects 41 instead of 25. The last two rows draw nothing,
    // one because both times are 0 and the share has no value, the other because the burst voltage
    // is 0. The background needs more than a drawn line: it is absent with the flag off and with
    // index 2.
    const Case cases[] = {
        {5, 20, 3, 1, 3, true, true, 140, 75, true},
        {5, 20, 1, 3, 3, false, true, 140, 41, false},
        {30, 20, 1, 1, 2, true, true, 265, 50, false},
        {5, 20, 0, 0, 3, true, false, 0, 0, false},
        {5, 0, 1, 1, 3, true, false, 0, 0, false},
    };
    dorvikBGEEGMap segments;
    int id = 0;
    for (const Case &c : cases) {
        s_BGEEGMarker s;
        s.beginTime = kBegin + pt::minutes(10 * id);
        s.endTime = s.beginTime + pt::minutes(5);
        s.voltageIBI = c.ibi;
        s.voltageBurst = c.burst;
        s.Tibi = c.tibi;
        s.Tburst = c.tburst;
        s.continuityIndex = c.index;
        s.suppressionFlag = c.flag;
        segments[id++] = s;
    }
    plot->bgeegMap = &segments;
    plot->updatePlotMarkerItems(segments);
    id = 0;
    for (const Case &c : cases) {
        // The id moves on here, so a failure message shows the record's key plus one.
        const s_BGEEGMarker &s = segments[id++];
        EXPECT_EQ(s.continuityItem != nullptr, c.drawn) << id;
        EXPECT_EQ(s.burstSuppressionItem != nullptr, c.background) << id;
        if (!c.drawn)
            continue;
        EXPECT_NEAR(rectOf(s.continuityItem).center().y(), c.attenuation, 1e-4);
        EXPECT_NEAR(rectOf(s.suppressionTimeItem).center().y(), c.suppression, 1e-4);
        if (c.background) {
            // bottom() is the larger y, here the upper edge: the rectangle starts at 40 and is 170
            // high, as in the factory's table.
            EXPECT_NEAR(rectOf(s.burstSuppressionItem).bottom(), 210, 1e-9);
        }
    }
    // Key 77 is not in the map, and the removal has to pass over it.
    plot->removePlotMarkerItems({0, 77});
    // The pointers in the shared record must be cleared along with the items; a pointer left
    // behind would dangle and make the segment look drawn already.
    EXPECT_EQ(segments[0].continuityItem, nullptr);
    EXPECT_EQ(segments[0].burstSuppressionItem, nullptr);
    // The two remaining drawn segments have a continuity line and a suppression line each, 2 * 2 =
    // 4; the only background went with segment 0.
    EXPECT_EQ(plot->itemList(QwtPlotItem::Rtti_PlotShape).size(), 4);
    // The batch names key 0 with a blank record, while the stored one still has its times and
    // voltages. The new item is expected in the stored record.
    plot->updatePlotMarkerItems({{0, s_BGEEGMarker()}});
    EXPECT_NE(segments[0].continuityItem, nullptr);
}

TEST(TrendPlotBase, MagnifierZoomsAroundItsAnchorAboveItsLimit)
{
    auto plot = shownPlot<PlotContinuity>(kBegin, kBegin + pt::hours(1));
    std::map<int, int> levels;
    // The other levels get the spans 107 to 2207, so that only level 9 has the 3600 used by the
    // rescales below.
    for (int level = 0; level < 22; ++level)
        levels[level] = 100 * (level + 1) + 7;
    levels[9] = 3600;
    plot->magnifier->initStepSizes(levels);
    EXPECT_EQ(plot->magnifier->currentStep, 600);
    struct Case
    {
        double factor, lowerLimit;
        double lower, upper, step;
    };
    // The anchor is the middle of 1000 .. 11800, which is 6400, so a span of 3600 gives 4600 ..
    // 8200. With a limit of 5000 the range is shifted to 5000 .. 8600 and not shortened. The sign
    // of the factor does not matter, and factors 1 and 0 leave the axis alone. A step of 0 means
    // the step is not checked.
    for (const Case &c : {Case{3600, 0, 4600, 8200, 1800}, Case{3600, 5000, 5000, 8600, 1800},
                          Case{-3600, 0, 4600, 8200, 1800}, Case{1, 0, 1000, 11800, 0}, Case{0, 0, 1000, 11800, 0}}) {
        // Each rescale changes the axis, so every case starts again from the same range.
        // setAxisScale only records the request; updateAxes puts it into the scale division that
        // is read afterwards.
        plot->setAxisScale(QwtPlot::xBottom, 1000, 11800);
        plot->updateAxes();
        plot->magnifier->anchorRatio = 0.5;
        plot->magnifier->lowerLimit = c.lowerLimit;
        plot->magnifier->rescale(c.factor);
        const QwtScaleDiv &div = plot->axisScaleDiv(QwtPlot::xBottom);
        EXPECT_DOUBLE_EQ(div.lowerBound(), c.lower) << c.factor;
        EXPECT_DOUBLE_EQ(div.upperBound(), c.upper) << c.factor;
        if (c.step > 0) {
            EXPECT_EQ(plot->magnifier->currentStep, c.step);
        }
    }
    // Panning to earlier times stops at the panner's limit and keeps the width.
    plot->setAxisScale(QwtPlot::xBottom, 2000, 5600);
    plot->updateAxes();
    plot->replot();
    plot->panner->lowerLimit = 1062;
    // A shift by the whole canvas width asks for a begin about 3600 s earlier, near -1600. Stopped
    // at 1062, the range ends at 1062 + 3600 = 4662.
    plot->panner->panBy(plot->canvas()->width());
    EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 1062);
    EXPECT_NEAR(plot->axisScaleDiv(QwtPlot::xBottom).upperBound(), 4662, 1e-6);
}

TEST(TrendPlotBase, ProcessingDelayBandStartsAtTheProcessedEndAndMovesWithIt)
{
    auto plot = shownPlot<PlotContinuity>(kBegin, kBegin + pt::hours(1));
    // Updating before the band was added must not create it.
    plot->updateProcessingDelayShape(604800);
    EXPECT_EQ(plot->processingDelayShape, nullptr);
    plot->addProcessingDelayShape(604800);
    ASSERT_NE(plot->processingDelayShape, nullptr);
    EXPECT_NEAR(plot->processingDelayShape->boundingRect().left(), 1062 + 3600, 1e-6);
    QwtPlotShapeItem *first = plot->processingDelayShape;
    plot->addProcessingDelayShape(604800);
    EXPECT_EQ(plot->processingDelayShape, first);
    // The band starts at patientEnd, so the new end is set before the update: two hours after the
    // begin is 1062 + 7200 = 8262.
    plot->patientEnd = kBegin + pt::hours(2);
    plot->updateProcessingDelayShape(604800);
    EXPECT_NEAR(plot->processingDelayShape->boundingRect().left(), 1062 + 7200, 1e-6);
}

namespace {

// n segments of 60 s one after the other, all bands' indices 0, delta 100 %.
dorvikBGEEGMap bgSegments(int n)
{
    dorvikBGEEGMap segments;
    for (int i = 0; i < n; ++i) {
        s_BGEEGMarker s;
        s.markerID = 100 + i;
        // The first segment starts 120 s after the begin and each starts where the last one ends,
        // so segment 115 covers 1020 to 1080 s.
        s.beginTime = kBegin + pt::seconds(120 + 60 * i);
        s.endTime = s.beginTime + pt::seconds(60);
        s.freqDeltaPerc = 100;
        segments[100 + i] = s;
    }
    return segments;
}

// Which of the segments show their delta colour in the middle of their span.
std::vector<bool> segmentsShown(PlotBGFrequency &plot, const dorvikBGEEGMap &segments)
{
    const QImage image = canvasImage(plot);
    const QColor delta = QColor::fromHsl(258, 241, 219);
    // A quarter of the way up the 0 .. 1 axis lies inside the delta area when delta is 100 %. The
    // middle of the span keeps the probe off the neighbours, and comparing rgb() values avoids
    // QColor's own comparison, which also tells HSL colours from RGB ones.
    const int row = int(plot.canvasMap(QwtPlot::yLeft).transform(0.25));
    std::vector<bool> shown;
    double x = 0;
    for (const auto &entry : segments) {
        plot.timeToX(entry.second.beginTime + pt::seconds(30), x);
        shown.push_back(image.pixelColor(int(plot.timeToCanvasX(x)), row).rgb() == delta.rgb());
    }
    return shown;
}

} // namespace

TEST(TrendPlotBGFrequency, FifteenSegmentsShareOneItemSet)
{
    auto plot = shownPlot<PlotBGFrequency>(kBegin, kBegin + pt::hours(1), 1600);
    // Half an hour over the wide canvas gives each 60 s segment many pixels, and all 16 end within
    // 1080 s of the begin, so all are in view.
    plot->setAxisScale(QwtPlot::xBottom, 1062, 1062 + 1800);
    dorvikBGEEGMap segments = bgSegments(16);
    plot->bgeegMap = &segments;
    plot->updatePlotMarkerItems(segments);
    // A set has 4 bands of 5 amplitude classes, 20 items. Segments 100 to 114 fill the first set
    // and 115 opens the second, hence 40.
    EXPECT_EQ(plot->itemList(QwtPlotItem::Rtti_PlotShape).size(), 40);
    EXPECT_EQ(segments[100].bgFrequencyItems, segments[114].bgFrequencyItems);
    EXPECT_NE(segments[100].bgFrequencyItems, segments[115].bgFrequencyItems);
    // Only the segment that opened a set carries the created flag; the others just point to the
    // set.
    for (const auto &entry : segments)
        EXPECT_EQ(entry.second.bgFrequencyItemsCreated, entry.first == 100 || entry.first == 115);
    EXPECT_EQ(segmentsShown(*plot, segments), std::vector<bool>(16, true));
}

// A closed set's 20 paths are Qt's simplification of the rectangles its 15 segments added, also
// the paths of the amplitude classes that none or only some of the segments have.
TEST(TrendPlotBGFrequency, AClosedSetHoldsTheSimplifiedRectanglesOfItsSegments)
{
    auto plot = shownPlot<PlotBGFrequency>(kBegin, kBegin + pt::hours(1), 1600);
    dorvikBGEEGMap segments = bgSegments(16);
    // Delta and theta together stay at 50 % while delta alone grows from 20 to 34 %, so the delta
    // rectangles differ in height and the others line up. The classes used are 0 to 2 for delta, 1
    // for theta, 2 and 3 for alpha and 4 for beta.
    for (auto &entry : segments) {
        const int i = entry.first - 100;
        s_BGEEGMarker &s = entry.second;
        s.freqDeltaPerc = float(20 + i);
        s.freqThetaPerc = float(30 - i);
        s.freqAlphaPerc = 25;
        s.freqBetaPerc = 25;
        s.ampDeltaIndex = int16_t(i % 3);
        s.ampThetaIndex = 1;
        s.ampAlphaIndex = int16_t(i / 4 % 2 + 2);
        s.ampBetaIndex = 4;
    }
    plot->bgeegMap = &segments;
    plot->updatePlotMarkerItems(segments);
    const auto *set = static_cast<const BGFrequencyItemSet *>(segments[100].bgFrequencyItems);
    ASSERT_NE(set, nullptr);
    // The order of the bands here must match that of index and sums below, since b selects from
    // all three.
    const QList<QwtPlotShapeItem *> BGFrequencyItemSet::*bands[4] = {
        &BGFrequencyItemSet::deltaBandItems, &BGFrequencyItemSet::thetaBandItems, &BGFrequencyItemSet::alphaBandItems,
        &BGFrequencyItemSet::betaBandItems};
    int empty = 0;
    for (int b = 0; b < 4; ++b)
        for (int k = 0; k < 5; ++k) {
            QPainterPath rectangles;
            for (int id = 100; id < 115; ++id) {
                const s_BGEEGMarker &s = segments[id];
                const int index[4] = {s.ampDeltaIndex, s.ampThetaIndex, s.ampAlphaIndex, s.ampBetaIndex};
                // Every rectangle starts at 0 and reaches the sum up to its own band, not just the
                // band's share: segment 100 gives heights of 0.2, 0.5, 0.75 and 1.
                const float sums[4] = {s.freqDeltaPerc, s.freqThetaPerc + s.freqDeltaPerc,
                                       s.freqDeltaPerc + s.freqThetaPerc + s.freqAlphaPerc,
                                       s.freqThetaPerc + s.freqDeltaPerc + s.freqAlphaPerc + s.freqBetaPerc};
                double x = 0;
                plot->timeToX(s.beginTime, x);
                // A segment of another class still adds a rectangle, of height 0, which the
                // simplification drops.
                rectangles.addRect(QRectF(x, 0, 60, index[b] == k ? double(sums[b]) / 100.0 : 0.0));
            }
            const QPainterPath expected = rectangles.simplified();
            QwtPlotShapeItem *item = (set->*bands[b])[k];
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(item->shape() == expected) << "band " << b << ", class " << k;
            empty += expected.isEmpty();
        }
    // Seven classes are in use, 3 of delta, 1 of theta, 2 of alpha and 1 of beta, which leaves 13
    // of the 20 paths empty.
    EXPECT_EQ(empty, 20 - 7);
}

// Removing segments takes exactly those away: the segments of the same item sets that stay are
// drawn again, whichever segment created the set; the next new segment starts a new set.
TEST(TrendPlotBGFrequency, RemovingSegmentsKeepsTheOthersOfTheirSetDrawn)
{
    struct Case
    {
        QVector<int> removed;
    };
    // The cases remove the end of the first set, only its creator, one from its middle together
    // with the creator of the second set, and the whole first set.
    const Case cases[] = {{{110, 111, 112, 113, 114}}, {{100}}, {{107, 115}}, {{100, 101, 102, 103, 104, 105, 106, 107, 108,
                                                                               109, 110, 111, 112, 113, 114}}};
    for (const Case &c : cases) {
        auto plot = shownPlot<PlotBGFrequency>(kBegin, kBegin + pt::hours(1), 1600);
        plot->setAxisScale(QwtPlot::xBottom, 1062, 1062 + 1800);
        dorvikBGEEGMap segments = bgSegments(17);
        plot->bgeegMap = &segments;
        plot->updatePlotMarkerItems(segments);
        plot->removePlotMarkerItems(c.removed);
        std::vector<bool> expected;
        // The removed records are still in the map at this point, so their spans are probed too
        // and must show no colour.
        for (const auto &entry : segments)
            expected.push_back(!c.removed.contains(entry.first));
        EXPECT_EQ(segmentsShown(*plot, segments), expected) << c.removed.size();
        // The records go; a new one starts a set of its own.
        for (int id : c.removed)
            segments.erase(id);
        s_BGEEGMarker s;
        s.beginTime = kBegin + pt::seconds(120 + 60 * 17);
        s.endTime = s.beginTime + pt::seconds(60);
        s.freqDeltaPerc = 100;
        segments[117] = s;
        // The second set has free places, yet the new segment must not join it. The batch is a
        // temporary copy; the created flag is checked in the plot's own map, where the record had
        // to be put first.
        plot->updatePlotMarkerItems({{117, s}});
        EXPECT_TRUE(segments[117].bgFrequencyItemsCreated);
        expected.assign(segments.size(), true);
        EXPECT_EQ(segmentsShown(*plot, segments), expected);
    }
}

TEST(TrendPlotBGFrequency, AxisLabelsAndAnEmptyMap)
{
    auto plot = shownPlot<PlotBGFrequency>(kBegin, kBegin + pt::hours(1));
    EXPECT_EQ(plot->axisScaleDraw(QwtPlot::yLeft)->label(0).text(), QStringLiteral("0 %"));
    EXPECT_EQ(plot->axisScaleDraw(QwtPlot::yLeft)->label(1).text(), QStringLiteral("100 %"));
    dorvikBGEEGMap empty;
    plot->bgeegMap = &empty;
    // These ids are not in the plot's map, so there is no record to hold their items and nothing
    // may be drawn.
    plot->updatePlotMarkerItems(bgSegments(3));
    EXPECT_TRUE(plot->itemList(QwtPlotItem::Rtti_PlotShape).isEmpty());
}
