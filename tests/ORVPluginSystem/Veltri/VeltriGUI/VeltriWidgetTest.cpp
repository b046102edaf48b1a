// The trend widget as the trend window sets it up: results handed in as the manager's maps, the
// cursors and the hover read-out, zoom, paging, plot toggles and pattern-type buttons, driven
// through QTest on a shown widget.
#include "PlotTestSupport.h"
#include "VeltriWidget.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_textlabel.h>

namespace {

const pt::ptime kBegin = at("2024-03-05 10:20:30");
const pt::ptime kEnd = at("2024-03-05 14:20:30");  // four hours processed

std::map<int, int> windowZoomLevels()
{
    const int spans[17] = {300, 480, 720, 1080, 1800, 2400, 3600, 5400, 7200, 10800, 14400, 21600, 28800,
                           43200, 64800, 86400, 129600};
    std::map<int, int> levels;
    for (int i = 0; i < 17; ++i)
        levels[i] = spans[i];
    for (int i = 17; i <= 20; ++i)
        levels[i] = 172800 + (i - 17) * 86400;
    levels[21] = 604800;
    return levels;
}

// The trend widget with the children that the window's form gives it, set up in the window's
// order: init, scroll bar, initLayout, zoom levels, time range, maps, main cursor.
struct TrendWidget
{
    QScrollBar scrollBar{Qt::Horizontal};
    VeltriWidget *widget = new VeltriWidget;
    std::unique_ptr<VeltriWidget> owner{widget};
    QMap<QString, QPushButton *> buttons;

    explicit TrendWidget(std::map<int, QString> aeegChannels = {{0, QStringLiteral("Left")}, {1, QStringLiteral("Right")}})
    {
        widget->aeegOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        widget->aeegOutputConfig.channelMap = aeegChannels;
        widget->heartRateOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        widget->heartRateOutputConfig.channelMap = {{0, QStringLiteral("BPM")}};
        widget->curveRateRatio = Rational::Rational<int>(1, 1);
        auto *grid = new QGridLayout(widget);
        grid->setObjectName(QStringLiteral("plotLayout"));
        auto *side = new QWidget(widget);
        auto *sideLayout = new QVBoxLayout(side);
        for (const char *name : {"legendMainTerm", "continuityLegend", "bgFrequencyLegend"}) {
            auto *legend = new QWidget(side);
            legend->setObjectName(QLatin1String(name));
            sideLayout->addWidget(legend);
        }
        for (const char *name : {"aEEGLegendAllPlots", "HRLegendAllPlots"}) {
            auto *legend = new QWidget(side);
            legend->setObjectName(QLatin1String(name));
            new QVBoxLayout(legend);
            sideLayout->addWidget(legend);
        }
        for (const char *name : {"PDBtn", "RDABtn", "RDASBtn", "RTABtn", "RAABtn"}) {
            auto *button = new QPushButton(QLatin1String(name), side);
            button->setObjectName(QLatin1String(name));
            button->setCheckable(true);
            sideLayout->addWidget(button);
            buttons[QLatin1String(name)] = button;
        }
        grid->addWidget(side, 0, 1, 7, 1);
        EXPECT_EQ(widget->init(), 0);
        widget->scrollBar = &scrollBar;
        EXPECT_EQ(widget->initLayout(), 0);
        widget->installEventFilter(widget);
        widget->initZoomLevels(windowZoomLevels());
        widget->resize(1000, 900);
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget));
        widget->setTimeRange(kBegin, kEnd);
        widget->shareResultMaps();
        widget->initMainCursor();
        QApplication::processEvents();
    }

    double visibleSpan(PlotBase *plot) const
    {
        return plot->axisScaleDiv(QwtPlot::xBottom).range();
    }

    // The mouse moved onto a point of a plot's canvas, in the widget's coordinates.
    QPoint hoverOn(PlotBase *plot, double x, double yFraction = 0.5)
    {
        QWidget *canvas = plot->canvas();
        const QPoint onCanvas(int(plot->timeToCanvasX(x)), int(canvas->height() * yFraction));
        QTest::mouseMove(canvas, onCanvas);
        QApplication::processEvents();
        return canvas->mapTo(widget, onCanvas);
    }
};

s_DorvikMarker pattern(int id, const char *begin, int minutes, const char *type, float frequency, float amplitude)
{
    s_DorvikMarker m;
    m.markerID = id;
    m.beginTime = at(begin);
    m.endTime = m.beginTime + pt::minutes(minutes);
    m.ACNSMT1 = 1;
    m.ACNSMT2 = QLatin1String(type);
    m.orientationSide = 2;
    m.orientationArea = 2;
    m.frequency = frequency;
    m.amplitude = amplitude;
    return m;
}

s_BGEEGMarker segment(int id, const char *begin, int seconds)
{
    s_BGEEGMarker s;
    s.markerID = id;
    s.beginTime = at(begin);
    s.endTime = s.beginTime + pt::seconds(seconds);
    s.beginSeconds = double((s.beginTime - kBegin).total_seconds());
    s.endSeconds = s.beginSeconds + seconds;
    s.continuityIndex = 3;
    s.suppressionFlag = true;
    s.voltageBurst = 40;
    s.voltageIBI = 10;
    s.Tburst = 1;
    s.Tibi = 3;
    s.freqDeltaPerc = 40;
    s.freqThetaPerc = 30;
    s.freqAlphaPerc = 20;
    s.freqBetaPerc = 10;
    return s;
}

// One hour of constant values from the range begin, one column per channel.
template <class Block>
std::map<int, Block> constantHour(int columns, int valuesPerSample, double value)
{
    Block block;
    block.timeIdx = 0;
    ublas_matrix_dc values(size_t(3600 * valuesPerSample), size_t(columns), value);
    if constexpr (std::is_same_v<Block, s_AEEGMarker>)
        block.result = values;
    else
        block.heartRateResult = values;
    return {{1, block}};
}

} // namespace

TEST(TrendWidget, ResultsHandedInAsMapsShowInEveryPlot)
{
    TrendWidget t;
    VeltriWidget &w = *t.widget;
    // Two aEEG regions: two plots, the first titled, legends with the region names, the
    // container tall enough for both.
    ASSERT_EQ(w.aEEGPlots.size(), 2u);
    EXPECT_EQ(w.aEEGPlots[0]->title().text(), QStringLiteral("Amplitude-integrated eeg"));
    EXPECT_GE(w.aeegContainer->minimumHeight(), 220);
    QStringList legendTexts;
    for (QLabel *label : w.findChild<QWidget *>(QStringLiteral("aEEGLegendAllPlots"))->findChildren<QLabel *>(QStringLiteral("channelLbl")))
        legendTexts << label->text();
    EXPECT_EQ(legendTexts, (QStringList{QStringLiteral("Left"), QStringLiteral("Right")}));

    w.receivePatternMarkers({{7, pattern(7, "2024-03-05 10:50:00", 10, "PD", 1.5f, 48.7f)}});
    dorvikBGEEGMap segments;
    for (int i = 0; i < 6; ++i)
        segments[100 + i] = segment(100 + i, "2024-03-05 11:00:00", 10);
    w.receiveBGEEGMarkers(segments);
    w.receiveAEEGResults(constantHour<s_AEEGMarker>(2, 2, 50));
    w.receiveHeartRateResults(constantHour<s_heartRateResults>(1, 1, 120));
    s_SeizureMarker seizure;
    seizure.markerID = 3;
    seizure.beginTime = at("2024-03-05 10:40:00");
    seizure.endTime = seizure.beginTime + pt::minutes(1);
    seizure.markerType = QStringLiteral("Seizure-rhythmic");
    seizure.color = QColor(200, 30, 30);
    // The marker list's type filter reaches the strip through the widget.
    emit w.sig_updateTypeFilter({QStringLiteral("All types")});
    w.receiveSeizureMarkers({{3, seizure}});

    // Every plot draws from the widget's maps and buffers.
    EXPECT_NE(w.patternMarkers.at(7).mainTermItem, nullptr);
    EXPECT_NE(w.patternMarkers.at(7).frequencyItem, nullptr);
    EXPECT_NE(w.bgeegMarkers.at(100).continuityItem, nullptr);
    EXPECT_NE(w.bgeegMarkers.at(100).bgFrequencyItems, nullptr);
    EXPECT_NE(w.seizureMarkers.at(3).plotMarker, nullptr);
    for (PlotAEEGLR *plot : w.aEEGPlots) {
        EXPECT_FALSE(plot->noDataLabel->isVisible());
        ASSERT_EQ(plot->curve->dataSize(), 7200u);
        EXPECT_DOUBLE_EQ(plot->curve->sample(100).y(), 50);
    }
    ASSERT_EQ(w.heartRatePlot->curve->dataSize(), 3600u);
    EXPECT_DOUBLE_EQ(w.heartRatePlot->curve->sample(10).y(), 120);
    // A seizure strip triangle at the seizure's time, on the shared time axis.
    const QImage strip = canvasImage(*w.seizuresPlot);
    std::vector<int> columns;
    for (int y = 0; y < strip.height(); ++y)
        for (int x : columnsOfColour(strip, y, seizure.color))
            columns.push_back(x);
    ASSERT_FALSE(columns.empty());
    EXPECT_NEAR(mean(columns), w.seizuresPlot->timeToCanvasX(w.seizuresPlot->xOffset + 19 * 60 + 30), 1.0);

    // A key already present keeps the stored record.
    w.receivePatternMarkers({{7, pattern(7, "2024-03-05 12:00:00", 1, "RDA", 2.5f, 10)}});
    EXPECT_EQ(w.patternMarkers.at(7).ACNSMT2, QStringLiteral("PD"));

    // Deleted aEEG positions cut the buffer at the smallest one.
    w.truncateAEEG({7, 3, 5});
    EXPECT_EQ(w.aeegBuffer->fillCount, 3);
    EXPECT_EQ(w.aEEGPlots[1]->curve->dataSize(), 3u);
}

// The x of a time counts from the full hour of the range's begin. A new begin in an earlier hour
// (the viewer's begin moved before the run's) gives every time a new x: what the plots had drawn
// stands at its time on the new axis, where a click on the seizure strip also finds it.
TEST(TrendWidget, ANewBeginInAnotherHourKeepsWhatIsDrawnAtItsTime)
{
    TrendWidget t;
    VeltriWidget &w = *t.widget;
    w.receivePatternMarkers({{7, pattern(7, "2024-03-05 10:50:00", 10, "PD", 1.5f, 48.7f)}});
    w.receiveBGEEGMarkers({{100, segment(100, "2024-03-05 11:00:00", 10)}});
    s_SeizureMarker seizure;
    seizure.markerID = 3;
    seizure.beginTime = at("2024-03-05 10:40:00");
    seizure.endTime = seizure.beginTime + pt::minutes(1);
    seizure.markerType = QStringLiteral("Seizure-rhythmic");
    seizure.color = QColor(200, 30, 30);
    emit w.sig_updateTypeFilter({QStringLiteral("All types")});
    w.receiveSeizureMarkers({{3, seizure}});

    const pt::ptime newBegin = at("2024-03-05 09:50:00");
    w.setTimeRange(newBegin, kEnd);
    w.shareResultMaps();
    QApplication::processEvents();
    auto xOf = [&](PlotBase *plot, const char *time) {
        return plot->xOffset + double((at(time) - newBegin).total_seconds());
    };

    // The shapes of every plot begin at their result's time.
    const struct
    {
        PlotBase *plot;
        const char *begin;
    } shapes[] = {{w.mainTermPlot, "2024-03-05 10:50:00"},
                  {w.frequencyPlot, "2024-03-05 10:50:00"},
                  {w.continuityPlot, "2024-03-05 11:00:00"},
                  {w.bgFrequencyPlot, "2024-03-05 11:00:00"}};
    for (const auto &s : shapes) {
        double left = 1e12;
        for (QwtPlotItem *item : s.plot->itemList(QwtPlotItem::Rtti_PlotShape)) {
            const QPainterPath path = static_cast<QwtPlotShapeItem *>(item)->shape();
            if (!path.isEmpty())
                left = std::min(left, path.controlPointRect().left());
        }
        EXPECT_NEAR(left, xOf(s.plot, s.begin), 1e-6) << s.plot->metaObject()->className();
    }

    // The triangle is drawn at the seizure's time, and a click on it selects it.
    const double x = xOf(w.seizuresPlot, "2024-03-05 10:40:00");
    const QImage strip = canvasImage(*w.seizuresPlot);
    std::vector<int> columns;
    for (int y = 0; y < strip.height(); ++y)
        for (int c : columnsOfColour(strip, y, seizure.color))
            columns.push_back(c);
    EXPECT_NEAR(mean(columns), w.seizuresPlot->timeToCanvasX(x), 1.0) << "triangle columns " << columns.size();
    const auto *marker = static_cast<const QwtPlotMarker *>(w.seizureMarkers.at(3).plotMarker);
    int picked = -1;
    EXPECT_TRUE(w.seizuresPlot->markerAtPoint(QPointF(marker->xValue(), 0.5), picked))
        << "triangle at " << marker->xValue() << ", the seizure's x " << x;
    EXPECT_EQ(picked, 3);
}

TEST(TrendWidget, ChannelLabelsOfTheLegendEntries)
{
    TrendWidget t({{0, QStringLiteral(" Left ")}, {1, QStringLiteral("Temporal_NODATA_")}});
    const QList<QLabel *> labels =
        t.widget->findChild<QWidget *>(QStringLiteral("aEEGLegendAllPlots"))->findChildren<QLabel *>(QStringLiteral("channelLbl"));
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Left"));
    EXPECT_EQ(labels[0]->toolTip(), QStringLiteral("Amplitude-integrated EEG of region  Left ."));
    EXPECT_EQ(labels[1]->text(), QStringLiteral("Temporal"));
    EXPECT_TRUE(labels[1]->toolTip().isEmpty());
}

// An aEEG output without channels: one aEEG plot with the no-data notice, and the widget works
// around it (hover and click over it, the toggles' bottom-axis rule).
TEST(TrendWidget, AnAEEGOutputWithoutChannelsShowsTheNoDataNotice)
{
    TrendWidget t(std::map<int, QString>{});
    VeltriWidget &w = *t.widget;
    ASSERT_EQ(w.aEEGPlots.size(), 1u);
    EXPECT_TRUE(w.aEEGPlots[0]->channelHasNoData());
    ASSERT_NE(w.aEEGPlots[0]->noDataLabel, nullptr);
    EXPECT_TRUE(w.aEEGPlots[0]->noDataLabel->isVisible());
    t.hoverOn(w.aEEGPlots[0], w.aEEGPlots[0]->xOffset + 600);
    EXPECT_FALSE(w.cursorInfoWidget->isVisible());
    w.slot_actionHRPlotToggled(false);
    w.slot_actionBurstPlotToggled(false);
    w.slot_actionBGFrequencyPlotToggled(false);
    EXPECT_FALSE(w.aEEGPlots[0]->axisEnabled(QwtPlot::xBottom));
}

// The wheel walks the 22 levels one at a time, each level's span in every plot, the time under
// the mouse kept in place; at either end the zoom stays and the level is still reported.
TEST(TrendWidget, WheelZoomsThroughTheLevelsKeepingTheTimeUnderTheMouse)
{
    TrendWidget t;
    VeltriWidget &w = *t.widget;
    const std::map<int, int> levels = windowZoomLevels();
    QSignalSpy reported(&w, &VeltriWidget::sig_updateScalingOnWheel);
    const double underMouse = w.seizuresPlot->xOffset + 1800;
    auto wheel = [&](int delta) {
        // The mouse stays where it is while it lies in the view.
        double x = w.hoverCursor->property("axisValue").toDouble();
        if (!(w.seizuresPlot->visibleLower <= x && x < w.seizuresPlot->visibleUpper))
            x = (w.seizuresPlot->visibleLower + w.seizuresPlot->visibleUpper) / 2;
        const QPoint p = t.hoverOn(w.seizuresPlot, x);
        QWheelEvent event(QPointF(p), QPointF(w.mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &event);
    };
    t.hoverOn(w.seizuresPlot, underMouse);
    const double anchor = w.hoverCursor->property("axisValue").toDouble();
    wheel(120);  // 9 -> 8
    EXPECT_EQ(w.zoomIndex, 8);
    for (PlotBase *plot : w.allPlots())
        EXPECT_NEAR(t.visibleSpan(plot), 7200, 1e-6);
    // The time under the mouse moved by less than a pixel.
    EXPECT_NEAR(w.seizuresPlot->timeToCanvasX(anchor), w.seizuresPlot->timeToCanvasX(w.hoverCursor->property("axisValue").toDouble()), 1.5);
    for (int i = 0; i < 9; ++i)
        wheel(120);
    EXPECT_EQ(w.zoomIndex, 0);
    EXPECT_NEAR(t.visibleSpan(w.mainTermPlot), 300, 1e-6);
    for (int level = 1; level <= 22; ++level) {
        wheel(-120);
        const int expected = std::min(level, 21);
        ASSERT_EQ(w.zoomIndex, expected);
        for (PlotBase *plot : w.allPlots())
            EXPECT_NEAR(t.visibleSpan(plot), levels.at(expected), 1e-6) << level;
    }
    std::vector<int> indices;
    for (const QList<QVariant> &args : reported)
        indices.push_back(args.at(0).toInt());
    ASSERT_EQ(indices.size(), 32u);
    EXPECT_EQ(indices[9], 0);
    EXPECT_EQ(indices.back(), 21);
    EXPECT_EQ(indices[indices.size() - 2], 21);

    // From 9 to 10 the scroll bar steps by the 14400 s level's step (60 min) and pages by 240 min.
    w.zoomIndex = 9;
    w.rescalePlots(levels.at(9));
    wheel(-120);
    EXPECT_EQ(w.zoomIndex, 10);
    EXPECT_EQ(t.scrollBar.singleStep(), 60);
    EXPECT_EQ(t.scrollBar.pageStep(), 240);
}

// A wheel event that turns nothing vertically (a tilted wheel or a touchpad's sideways swipe, the
// closing event of a touchpad scroll) leaves the zoom where it is, instead of zooming out a level.
TEST(TrendWidget, AWheelEventWithoutAVerticalTurnLeavesTheZoom)
{
    TrendWidget t;
    VeltriWidget &w = *t.widget;
    QSignalSpy reported(&w, &VeltriWidget::sig_updateScalingOnWheel);
    const QPoint p = t.hoverOn(w.seizuresPlot, w.seizuresPlot->xOffset + 1800);
    const struct
    {
        QPoint angle;
        Qt::ScrollPhase phase;
    } cases[] = {{QPoint(120, 0), Qt::NoScrollPhase}, {QPoint(-120, 0), Qt::NoScrollPhase},
                 {QPoint(0, 0), Qt::ScrollEnd}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.angle.x());
        QWheelEvent event(QPointF(p), QPointF(w.mapToGlobal(p)), QPoint(), c.angle, Qt::NoButton, Qt::NoModifier,
                          c.phase, false);
        QApplication::sendEvent(&w, &event);
        EXPECT_EQ(w.zoomIndex, 9);
        EXPECT_NEAR(t.visibleSpan(w.mainTermPlot), 10800, 1e-6);
    }
    ASSERT_EQ(reported.size(), 3);
    EXPECT_EQ(reported.last().at(0).toInt(), 9);
}

TEST(TrendWidget, PagingStopsAtTheRangeBeginAndTheProcessedEnd)
{
    TrendWidget t;
    VeltriWidget &w = *t.widget;
    w.zoomIndex = 4;
    w.rescalePlots(1800);
    const double offset = w.mainTermPlot->xOffset;
    const double left = w.mainTermPlot->visibleLower;
    w.moveForward(3600);
    for (PlotBase *plot : w.allPlots())
        EXPECT_NEAR(plot->visibleLower - left, 3600, 5) << plot->metaObject()->className();
    // Backward past the begin: stops at the begin with the span unchanged.
    w.moveBackward(20000);
    for (PlotBase *plot : w.allPlots()) {
        EXPECT_DOUBLE_EQ(plot->visibleLower, offset);
        EXPECT_NEAR(t.visibleSpan(plot), 1800, 1e-6);
    }
    // A tiny move is none.
    const double before = w.mainTermPlot->visibleLower;
    w.moveToPointInTime(kBegin + pt::microseconds(50));
    EXPECT_DOUBLE_EQ(w.mainTermPlot->visibleLower, before);
    // The scroll bar beyond the processed end puts the left edge at the processed end.
    w.slot_scrollbarValueChanged(100000);
    EXPECT_NEAR(w.mainTermPlot->visibleLower - offset, 4 * 3600, 5);
    // The bar's range follows the processed end: D + 1 - span + single step minutes.
    w.updatePatEnd(kEnd + pt::hours(1));
    EXPECT_EQ(t.scrollBar.maximum(), 300 + 1 - 30 + t.scrollBar.singleStep());
    EXPECT_TRUE(w.isTimeInVisibleRange(QStringLiteral("2024-03-05 14:30:00")));
    EXPECT_FALSE(w.isTimeInVisibleRange(QStringLiteral("2024-03-05 10:30:00")));
    EXPECT_FALSE(w.isTimeInVisibleRange(QStringLiteral("not a time")));
}

// Steps of the step buttons at the narrowest, the default and wide zooms: every plot, whatever
// its canvas width (the time line that writes the times has its own), moves by the seconds asked,
// so after many steps and a jump the times under the curves are still the curves' times.
TEST(TrendWidget, StepsMoveEveryPlotByTheSecondsAskedHoweverWideItsCanvas)
{
    TrendWidget t;
    VeltriWidget &w = *t.widget;
    ASSERT_NE(w.timeLinePlot->canvas()->width(), w.mainTermPlot->canvas()->width());
    const std::map<int, int> levels = windowZoomLevels();
    for (int level : {0, 4, 9, 15, 21}) {
        w.zoomIndex = level;
        w.rescalePlots(levels.at(level));
        w.moveToPointInTime(kBegin);
        const double step = w.bitStepMinutes * 60;
        for (int i = 0; i < 50; ++i)
            w.moveForward(step);
        for (int i = 0; i < 20; ++i)
            w.moveBackward(step);
        for (PlotBase *plot : w.allPlots()) {
            EXPECT_NEAR(plot->visibleLower - plot->xOffset, 30 * step, 0.01)
                << "level " << level << ", " << plot->metaObject()->className();
            EXPECT_NEAR(t.visibleSpan(plot), levels.at(level), 1e-6);
        }
        w.moveToPointInTime(kBegin + pt::hours(2));
        for (PlotBase *plot : w.allPlots())
            EXPECT_NEAR(plot->visibleLower - plot->xOffset, 7200, 0.01)
                << "level " << level << ", " << plot->metaObject()->className();
    }
}

TEST(TrendWidget, ClicksMoveTheMainCursorOnceASecondAndNotPastTheProcessedEnd)
{
    TrendWidget t;
    VeltriWidget &w = *t.widget;
    w.receiveHeartRateResults(constantHour<s_heartRateResults>(1, 1, 120));
    QSignalSpy jumps(&w, &VeltriWidget::sig_jumpToEEGViaClick);
    QSignalSpy times(&w, &VeltriWidget::sig_updateTimeBoxBlocked);
    const double x = w.heartRatePlot->xOffset + 1200;
    const QPoint p = t.hoverOn(w.heartRatePlot, x);
    QTest::mouseClick(w.heartRatePlot->canvas(), Qt::LeftButton, {}, w.heartRatePlot->canvas()->mapFrom(&w, p));
    ASSERT_EQ(jumps.size(), 1);
    ASSERT_EQ(times.size(), 1);
    // Within 2 pixels: every conversion goes through the reference plot, whose canvas may sit a
    // pixel aside of the heart-rate canvas.
    const double secondsPerPixel = 10800.0 / w.heartRatePlot->canvas()->width();
    EXPECT_NEAR(times.at(0).at(0).toDouble(), 1200, 2 * secondsPerPixel);
    EXPECT_TRUE(w.mainCursor->isVisible());
    // The line stands at the click.
    EXPECT_NEAR(w.mainCursor->x() + w.mainCursor->width() / 2 + 1, p.x(), 3);
    // A second click half a second later is dropped.
    QTest::qWait(500);
    t.hoverOn(w.heartRatePlot, x + 600);
    QTest::mouseClick(w.heartRatePlot->canvas(), Qt::LeftButton, {}, QPoint(int(w.heartRatePlot->timeToCanvasX(x + 600)), 20));
    EXPECT_EQ(jumps.size(), 1);
    // After the processed end the cursor stays but the jump is still asked for.
    w.updatePatEnd(kBegin + pt::minutes(30));
    QTest::qWait(600);
    const int before = w.mainCursor->x();
    t.hoverOn(w.heartRatePlot, w.heartRatePlot->xOffset + 3600);
    QTest::mouseClick(w.heartRatePlot->canvas(), Qt::LeftButton, {}, QPoint(int(w.heartRatePlot->timeToCanvasX(w.heartRatePlot->xOffset + 3600)), 20));
    EXPECT_EQ(jumps.size(), 2);
    EXPECT_EQ(times.size(), 1);
    EXPECT_EQ(w.mainCursor->x(), before);
}

TEST(TrendWidget, HoverReadsOutThePlotUnderTheMouse)
{
    TrendWidget t;
    VeltriWidget &w = *t.widget;
    w.receiveHeartRateResults(constantHour<s_heartRateResults>(1, 1, 120));
    w.receiveAEEGResults(constantHour<s_AEEGMarker>(2, 2, 50));
    w.receivePatternMarkers({{1, pattern(1, "2024-03-05 10:40:00", 20, "PD", 1.0f, 20)},
                             {2, pattern(2, "2024-03-05 10:45:00", 5, "RAA", 1.5f, 48.7f)}});
    EXPECT_EQ(w.hoverCursor, nullptr);
    t.hoverOn(w.heartRatePlot, w.heartRatePlot->xOffset + 600);
    ASSERT_NE(w.hoverCursor, nullptr);
    CurrentCursorInfoWidget *panel = w.cursorInfoWidget;
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->infoType, 5);
    const QList<QLabel *> labels = panel->findChildren<QLabel *>();
    auto panelShows = [&](const QString &text) {
        return std::any_of(labels.begin(), labels.end(), [&](QLabel *l) { return l->isVisible() && l->text().contains(text); });
    };
    EXPECT_TRUE(panelShows(QStringLiteral("120")));
    // A later move updates the same cursor and panel.
    Cursor *hover = w.hoverCursor;
    // Over the RAA bar that overlaps the PD bar: the RAA marker, the cursor inside its extent.
    const double raaMiddle = w.mainTermPlot->xOffset + 24 * 60 + 30 + 150;
    t.hoverOn(w.mainTermPlot, raaMiddle, 0.45);
    EXPECT_EQ(w.hoverCursor, hover);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->infoType, 1);
    EXPECT_TRUE(panelShows(QStringLiteral("LRAA, 1.5 Hz, 48 uV")));
    const double x = hover->property("axisValue").toDouble();
    const double raaBegin = w.mainTermPlot->xOffset + 24 * 60 + 30;
    EXPECT_GE(x, raaBegin - 1);
    EXPECT_LE(x, raaBegin + 300 + 1);
    // aEEG past the processed end: panel hidden.
    w.updatePatEnd(kBegin + pt::minutes(5));
    t.hoverOn(w.aEEGPlots[0], w.aEEGPlots[0]->xOffset + 1800);
    EXPECT_FALSE(panel->isVisible());
    t.hoverOn(w.heartRatePlot, w.heartRatePlot->xOffset + 1800);
    EXPECT_FALSE(panel->isVisible());
    // Within the processed end the aEEG pair reads out.
    t.hoverOn(w.aEEGPlots[1], w.aEEGPlots[1]->xOffset + 60);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->infoType, 3);
}

// The pointer over a pattern reads it out also after the range's begin moved, within its hour or
// to an earlier one.
TEST(TrendWidget, HoverFindsAPatternAfterTheBeginMoved)
{
    for (const char *newBegin : {"2024-03-05 10:05:00", "2024-03-05 09:50:00"}) {
        SCOPED_TRACE(newBegin);
        TrendWidget t;
        VeltriWidget &w = *t.widget;
        w.receivePatternMarkers({{2, pattern(2, "2024-03-05 10:45:00", 5, "RAA", 1.5f, 48.7f)}});
        w.setTimeRange(at(newBegin), kEnd);
        w.shareResultMaps();
        QApplication::processEvents();
        const double middle = w.mainTermPlot->xOffset + double((at("2024-03-05 10:47:30") - at(newBegin)).total_seconds());
        t.hoverOn(w.mainTermPlot, middle, 0.45);
        CurrentCursorInfoWidget *panel = w.cursorInfoWidget;
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->infoType, 1);
        EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("patternLbl"))->text().toStdString(), "LRAA, 1.5 Hz, 48 uV");
    }
}

// Results from minute 0 to 20 and from minute 40 to 60 (an analysis restarted beyond its end):
// the stretch between them no block wrote is no value. Its curves are broken there and the hover
// shows no read-out, while the aEEG zeros written from minute 40 on are drawn and read out as 0.
TEST(TrendWidget, AStretchNoBlockWroteIsNoValueWhileAWrittenZeroStays)
{
    TrendWidget t;
    VeltriWidget &w = *t.widget;
    auto stretch = [](int minute, int valuesPerSample, int columns, double value) {
        ublas_matrix_dc values(size_t(1200 * valuesPerSample), size_t(columns), value);
        const int timeIdx = minute * 60 * valuesPerSample;
        s_AEEGMarker a;
        a.timeIdx = timeIdx;
        a.result = values;
        s_heartRateResults h;
        h.timeIdx = timeIdx;
        h.heartRateResult = values;
        return std::make_pair(a, h);
    };
    w.receiveAEEGResults({{1, stretch(0, 2, 2, 10 * std::log10(50.0)).first}, {2, stretch(40, 2, 2, 0).first}});
    w.receiveHeartRateResults({{1, stretch(0, 1, 1, 120).second}, {2, stretch(40, 1, 1, 90).second}});

    // The aEEG: drawn at minutes 10 and 50 (the zeros at the bottom row), nothing at minute 30.
    const QColor aeegColour(52, 59, 143), heartRateColour(100, 100, 100);
    const QImage aeeg = canvasImage(*w.aEEGPlots[0]);
    for (const auto &c : {std::make_pair(10, true), std::make_pair(30, false), std::make_pair(50, true)}) {
        const int column = qRound(w.aEEGPlots[0]->timeToCanvasX(w.aEEGPlots[0]->xOffset + c.first * 60));
        const std::vector<int> rows = rowsOfColour(aeeg, column, aeegColour);
        EXPECT_EQ(rows.empty(), !c.second) << "aEEG at minute " << c.first << ", rows " << ::testing::PrintToString(rows);
    }
    // The heart rate: every pixel of the curve on its 120 or its 90, no line down to 0 at the gap.
    const QImage heartRate = canvasImage(*w.heartRatePlot);
    const double at120 = w.heartRatePlot->canvasMap(QwtPlot::yLeft).transform(120);
    const double at90 = w.heartRatePlot->canvasMap(QwtPlot::yLeft).transform(90);
    int curvePixels = 0;
    std::vector<int> offRows;
    for (int x = 0; x < heartRate.width(); ++x)
        for (int y : rowsOfColour(heartRate, x, heartRateColour)) {
            ++curvePixels;
            if (std::fabs(y - at120) > 1 && std::fabs(y - at90) > 1)
                offRows.push_back(y);
        }
    EXPECT_GT(curvePixels, 0);
    EXPECT_TRUE(offRows.empty()) << "heart rate curve rows off its values (120 at " << at120 << ", 90 at " << at90
                                 << "): " << ::testing::PrintToString(offRows);

    t.hoverOn(w.aEEGPlots[0], w.aEEGPlots[0]->xOffset + 50 * 60);
    CurrentCursorInfoWidget *panel = w.cursorInfoWidget;
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->infoType, 3);
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("minLbl"))->text(), QStringLiteral("0 uV"));
    t.hoverOn(w.aEEGPlots[0], w.aEEGPlots[0]->xOffset + 30 * 60);
    EXPECT_FALSE(panel->isVisible()) << panel->findChild<QLabel *>(QStringLiteral("minLbl"))->text().toStdString();
    t.hoverOn(w.heartRatePlot, w.heartRatePlot->xOffset + 50 * 60);
    EXPECT_TRUE(panel->isVisible());
    t.hoverOn(w.heartRatePlot, w.heartRatePlot->xOffset + 30 * 60);
    EXPECT_FALSE(panel->isVisible());
}

// At the widest zoom a few pixels hold hundreds of back-to-back segments: the pointer over one of
// them reads out that segment, in the continuity and in the background-frequency plot alike.
TEST(TrendWidget, HoverAtTheWidestZoomReadsOutTheSegmentUnderTheMouse)
{
    TrendWidget t;
    VeltriWidget &w = *t.widget;
    dorvikBGEEGMap segments;
    for (int i = 0; i < 480; ++i) {  // 30 s each, four hours without a gap
        s_BGEEGMarker s = segment(i + 1, "2024-03-05 10:20:30", 30);
        s.beginTime += pt::seconds(30 * i);
        s.endTime += pt::seconds(30 * i);
        s.beginSeconds += 30 * i;
        s.endSeconds += 30 * i;
        s.Tibi = float(i % 100);
        s.Tburst = 100 - s.Tibi;
        s.freqDeltaPerc = float(i % 50);
        s.freqThetaPerc = 60 - s.freqDeltaPerc;
        s.freqAlphaPerc = 20;
        s.freqBetaPerc = 20;
        segments[i + 1] = s;
    }
    w.receiveBGEEGMarkers(segments);
    const std::map<int, int> levels = windowZoomLevels();
    w.zoomIndex = 21;
    w.rescalePlots(levels.at(21));
    w.moveToPointInTime(kBegin);
    struct Case
    {
        PlotBase *plot;
        int infoType;
        const char *label;
        int modulus;
    };
    for (const Case &c : {Case{w.continuityPlot, 4, "percSuppTimeLbl", 100}, Case{w.bgFrequencyPlot, 2, "deltaLbl", 50}}) {
        for (double seconds : {2 * 3600.0 + 15, 3 * 3600.0 + 40 * 60 + 5}) {
            const QPoint p = t.hoverOn(c.plot, c.plot->xOffset + seconds);
            const double pointer = w.referencePlot->parentXToTime(p.x()) - c.plot->xOffset;
            const int k = int(std::floor(pointer / 30));
            ASSERT_GE(k, 0);
            ASSERT_LT(k, 480);
            CurrentCursorInfoWidget *panel = w.cursorInfoWidget;
            ASSERT_NE(panel, nullptr);
            EXPECT_TRUE(panel->isVisible()) << c.infoType << " at " << pointer << " s";
            EXPECT_EQ(panel->infoType, c.infoType);
            auto *label = panel->findChild<QLabel *>(QLatin1String(c.label));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QString::number(k % c.modulus) + QStringLiteral(" %"))
                << c.infoType << " at " << pointer << " s";
            if (c.infoType == 4)  // the cursor goes to the segment's begin
                EXPECT_NEAR(w.hoverCursor->property("axisValue").toDouble(), c.plot->xOffset + 30 * k, 1e-6);
        }
    }
}

// The read-out panel widens for the continuity lines; placed near the widget's right edge it is
// placed with the width it has for the lines it shows, so it stays inside the widget whatever
// group the panel showed before.
TEST(TrendWidget, TheHoverPanelNearTheRightEdgeStaysInsideTheWidget)
{
    TrendWidget t;
    VeltriWidget &w = *t.widget;
    dorvikBGEEGMap segments;
    for (int i = 0; i < 480; ++i) {  // 30 s each, four hours without a gap
        s_BGEEGMarker s = segment(i + 1, "2024-03-05 10:20:30", 30);
        s.beginTime += pt::seconds(30 * i);
        s.endTime += pt::seconds(30 * i);
        s.beginSeconds += 30 * i;
        s.endSeconds += 30 * i;
        segments[i + 1] = s;
    }
    w.receiveBGEEGMarkers(segments);
    struct Case
    {
        PlotBase *plot;
        int infoType;
        double fraction;  // of the visible span, from its begin
    };
    for (const Case &c : {Case{w.bgFrequencyPlot, 2, 0.98}, Case{w.continuityPlot, 4, 0.98}, Case{w.bgFrequencyPlot, 2, 0.5},
                          Case{w.continuityPlot, 4, 0.75}, Case{w.bgFrequencyPlot, 2, 0.75}, Case{w.continuityPlot, 4, 0.98}}) {
        const QwtScaleDiv &axis = c.plot->axisScaleDiv(QwtPlot::xBottom);
        const double x = axis.lowerBound() + c.fraction * axis.range();
        t.hoverOn(c.plot, x);
        CurrentCursorInfoWidget *panel = w.cursorInfoWidget;
        ASSERT_NE(panel, nullptr);
        SCOPED_TRACE(::testing::Message() << "type " << c.infoType << " at " << c.fraction << " of the span");
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->infoType, c.infoType);
        EXPECT_GE(panel->x(), 0);
        EXPECT_LE(panel->x() + panel->width(), w.width()) << "panel " << panel->x() << " + " << panel->width();
    }
}

TEST(TrendWidget, PatternTypeButtonsHideExactlyTheirType)
{
    TrendWidget t;
    VeltriWidget &w = *t.widget;
    const char *types[5] = {"PD", "RDA", "RDA+S", "RTA", "RAA"};
    dorvikMarkerMap markers;
    for (int i = 0; i < 5; ++i)
        markers[i] = pattern(i, "2024-03-05 10:40:00", 5 + i, types[i], 1.0f + i, 20);
    w.receivePatternMarkers(markers);
    auto shownTypes = [&] {
        QStringList shown;
        for (const auto &entry : w.patternMarkers) {
            const auto *bar = static_cast<QwtPlotShapeItem *>(entry.second.mainTermItem);
            const auto *dot = static_cast<QwtPlotShapeItem *>(entry.second.frequencyItem);
            EXPECT_EQ(bar->isVisible(), dot->isVisible());
            if (bar->isVisible())
                shown << entry.second.ACNSMT2;
        }
        return shown;
    };
    const QStringList all{QStringLiteral("PD"), QStringLiteral("RDA"), QStringLiteral("RDA+S"), QStringLiteral("RTA"), QStringLiteral("RAA")};
    const char *buttons[5] = {"PDBtn", "RDABtn", "RDASBtn", "RTABtn", "RAABtn"};
    for (int i = 0; i < 5; ++i) {
        QTest::mouseClick(t.buttons[QLatin1String(buttons[i])], Qt::LeftButton);
        QStringList expected = all;
        expected.removeAt(i);
        EXPECT_EQ(shownTypes(), expected) << buttons[i];
        bool s[5];
        ASSERT_EQ(w.getPatternTypesButtonStates(s[0], s[1], s[2], s[3], s[4]), 0);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(s[k], k != i);
        QTest::mouseClick(t.buttons[QLatin1String(buttons[i])], Qt::LeftButton);
        EXPECT_EQ(shownTypes(), all);
    }
    // With RDA hidden, RDA markers received later start hidden.
    ASSERT_EQ(w.setPatternTypesButtonStates(true, false, true, true, true), 0);
    EXPECT_TRUE(t.buttons[QStringLiteral("RDABtn")]->isChecked());
    w.receivePatternMarkers({{9, pattern(9, "2024-03-05 11:40:00", 5, "RDA", 2, 20)}});
    EXPECT_FALSE(static_cast<QwtPlotShapeItem *>(w.patternMarkers.at(9).mainTermItem)->isVisible());
    ASSERT_EQ(w.setPatternTypesButtonStates(true, true, true, true, true), 0);
    EXPECT_EQ(shownTypes(), (all + QStringList{QStringLiteral("RDA")}));
    for (QPushButton *b : t.buttons)
        EXPECT_FALSE(b->isChecked());
}

TEST(TrendWidget, PlotTogglesChooseTheReferencePlotAndTheLowestTimeAxis)
{
    TrendWidget t;
    VeltriWidget &w = *t.widget;
    EXPECT_EQ(w.referencePlot, w.seizuresPlot);
    w.slot_actionSeizuresPlotToggled(false);
    EXPECT_EQ(w.referencePlot, w.mainTermPlot);
    w.slot_actionPatternPlotToggled(false);
    EXPECT_EQ(w.referencePlot, w.aEEGPlots.front());
    w.slot_actionPatternPlotToggled(true);
    EXPECT_EQ(w.referencePlot, w.mainTermPlot);
    w.slot_actionSeizuresPlotToggled(true);
    EXPECT_EQ(w.referencePlot, w.seizuresPlot);

    EXPECT_FALSE(w.heartRatePlot->axisEnabled(QwtPlot::xBottom));
    EXPECT_TRUE(w.continuityPlot->axisEnabled(QwtPlot::xBottom));
    w.slot_actionHRPlotToggled(false);
    EXPECT_FALSE(w.continuityPlot->axisEnabled(QwtPlot::xBottom));
    EXPECT_FALSE(w.findChild<QWidget *>(QStringLiteral("HRLegendAllPlots"))->isVisible());
    w.slot_actionHRPlotToggled(true);
    EXPECT_TRUE(w.continuityPlot->axisEnabled(QwtPlot::xBottom));
    EXPECT_FALSE(w.heartRatePlot->axisEnabled(QwtPlot::xBottom));
    w.slot_actionHRPlotToggled(false);
    w.slot_actionBurstPlotToggled(false);
    w.slot_actionBGFrequencyPlotToggled(false);
    w.slot_actionAEEGPlotToggled(false);
    EXPECT_FALSE(w.frequencyPlot->axisEnabled(QwtPlot::xBottom));
    w.slot_actionBGFrequencyPlotToggled(true);
    EXPECT_TRUE(w.frequencyPlot->axisEnabled(QwtPlot::xBottom));
    EXPECT_FALSE(w.bgFrequencyPlot->axisEnabled(QwtPlot::xBottom));

    // Both cursors are re-fitted 100 ms after a toggle.
    t.hoverOn(w.seizuresPlot, w.seizuresPlot->xOffset + 600);
    w.mainCursor->length = 0;
    w.hoverCursor->length = 0;
    w.slot_actionSeizuresPlotToggled(false);
    QTest::qWait(200);
    EXPECT_GT(w.mainCursor->length, 0);
    EXPECT_GT(w.hoverCursor->length, 0);
}
