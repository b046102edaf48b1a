// The ICU trend widget with the children the ICU window's form gives it, on an Xvfb display:
// the plots laid out and fed with the result maps, grabbed and measured (the seizure plots' axes,
// the filled probability, the processed band), the pattern-type buttons and plot toggles clicked
// through QTest, the hover read-out, the clicks, the wheel and the scroll range.
#include "PlotTestSupport.h"
#include "VeltriICUWidget.h"
#include "XvfbChild.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>

#include <qwt_plot_shapeitem.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_widget.h>

namespace {

const char *const kChildVariable = "VELTRI_ICU_WIDGET_ON_SCREEN";
const pt::ptime kBegin = at("2024-03-05 10:00:00");
const QColor kSeizureAC(255, 232, 115);
const QColor kSeizureESE(255, 157, 115);

std::map<int, int> windowZoomLevels()
{
    const int spans[22] = {300,   480,   720,   1080,   1800,   2400,   3600,   5400,   7200,   10800,  14400,
                           21600, 28800, 43200, 64800, 86400, 129600, 172800, 259200, 345600, 432000, 604800};
    std::map<int, int> levels;
    for (int i = 0; i < 22; ++i)
        levels[i] = spans[i];
    return levels;
}

// QUORVEX_ICU_WIDGET_SHOTS names a folder that keeps the screenshots for a look afterwards.
void keepShot(QWidget *w, const QString &name)
{
    const QString folder = qEnvironmentVariable("QUORVEX_ICU_WIDGET_SHOTS");
    if (!folder.isEmpty())
        w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The widget as the ICU window's form holds it (plot grid, legends in column 1, pattern buttons)
// and as the window sets it up: configurations, init, scroll bar, initLayout, zoom levels, times,
// maps, colours, main cursor.
struct ICUWidget
{
    QScrollBar scrollBar{Qt::Horizontal};
    std::unique_ptr<VeltriICUWidget> owner{new VeltriICUWidget};
    VeltriICUWidget *widget = owner.get();
    QMap<QString, QPushButton *> buttons;
    QMap<QString, QWidget *> legends;

    explicit ICUWidget(pt::ptime end = kBegin + pt::hours(4),
                       std::map<int, QString> aeegChannels = {{0, QStringLiteral("Left")}, {1, QStringLiteral("Right")}},
                       std::map<int, QString> seizureRegions = {{0, QStringLiteral("P")},
                                                                {1, QStringLiteral("B10")},
                                                                {2, QStringLiteral("B60")}},
                       bool withBurden60Legend = true)
    {
        VeltriICUWidget &w = *widget;
        w.samplingRate = Rational::Rational<int>(256, 1);
        w.aEEGConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        w.aEEGConfig.channelMap = aeegChannels;
        w.hrConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        w.hrConfig.channelMap = {{0, QStringLiteral("BPM")}};
        w.seizureICUConfig.samplesPerSecond = Rational::Rational<int>(1, 5);
        w.seizureICUConfig.channelMap = seizureRegions;
        auto *grid = new QGridLayout(widget);
        grid->setObjectName(QStringLiteral("plotLayout"));
        grid->setSpacing(0);
        grid->setContentsMargins(0, 5, 0, 0);
        grid->setColumnStretch(0, 1);
        const std::pair<const char *, int> legendRows[] = {
            {"markerLegendSpacerWidget", 0}, {"SeizureBurden10Legend", 2}, {"SeizureBurden60Legend", 3},
            {"legendMainTerm", 4},           {"aEEGLegendAllPlots", 6},    {"bgFrequencyLegend", 7},
            {"continuityLegend", 8},         {"HRLegendAllPlots", 9}};
        for (const auto &legendRow : legendRows) {
            if (!withBurden60Legend && QLatin1String(legendRow.first) == QLatin1String("SeizureBurden60Legend"))
                continue;
            auto *legend = new QWidget(widget);
            legend->setObjectName(QLatin1String(legendRow.first));
            legend->setFixedWidth(76);
            new QVBoxLayout(legend);
            grid->addWidget(legend, legendRow.second, 1, legendRow.second == 4 ? 2 : 1, 1);
            legends[QLatin1String(legendRow.first)] = legend;
        }
        for (const char *name : {"PDBtn", "RDABtn", "RDASBtn", "RTABtn", "RAABtn"}) {
            auto *button = new QPushButton(QLatin1String(name), legends[QStringLiteral("legendMainTerm")]);
            button->setObjectName(QLatin1String(name));
            button->setCheckable(true);
            legends[QStringLiteral("legendMainTerm")]->layout()->addWidget(button);
            buttons[QLatin1String(name)] = button;
        }
        EXPECT_EQ(w.init(), 0);
        w.scrollBar = &scrollBar;
        EXPECT_EQ(w.initLayout(), 0);
        // The window puts the time line under the column, between spacers of the axis's and the
        // legends' widths.
        auto *timeLineRow = new QHBoxLayout;
        timeLineRow->setSpacing(0);
        timeLineRow->addSpacing(78);
        timeLineRow->addWidget(w.timeLinePlot, 1);
        timeLineRow->addSpacing(76);
        grid->addLayout(timeLineRow, 11, 0, 1, 2);
        w.installEventFilter(widget);
        w.setZoomLevels(windowZoomLevels());
        w.resize(1100, 1250);
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget));
        w.setPatientTimes(kBegin, end);
        w.attachResultMaps();
        w.slot_initMarkerTypeColors(kSeizureAC, kSeizureESE);
        // The marker list's type filter, as the window relays it.
        emit w.sig_updateTypeFilter({QStringLiteral("All types")});
        w.initMainCursor();
        QApplication::processEvents();
    }

    // The mouse moved onto a point of a plot's canvas; the point in the widget's coordinates.
    QPoint hoverOn(PlotBase *plot, double x, double yFraction = 0.5)
    {
        QWidget *canvas = plot->canvas();
        const QPoint onCanvas(int(std::lround(plot->timeToCanvasX(x))), int(canvas->height() * yFraction));
        // On the X server the pointer arrives with the server's events; a move to where Qt last saw
        // the pointer is no move, so the pointer comes from a pixel beside the target.
        for (const QPoint &to : {onCanvas + QPoint(1, 1), onCanvas}) {
            QTest::mouseMove(canvas, to);
            const QPoint global = canvas->mapToGlobal(to);
            for (int i = 0; i < 30 && !(canvas->underMouse() && QCursor::pos() == global); ++i)
                QTest::qWait(10);
            QTest::qWait(20);
        }
        return canvas->mapTo(widget, onCanvas);
    }

    void clickOn(PlotBase *plot, double x, double yFraction = 0.5)
    {
        const QPoint p = hoverOn(plot, x, yFraction);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, p);
        QApplication::processEvents();
    }

    void wheel(int delta) { wheel(QPoint(0, delta), Qt::NoScrollPhase); }

    void wheel(const QPoint &angle, Qt::ScrollPhase phase)
    {
        const QPoint local = widget->mapFromGlobal(QCursor::pos());
        QWheelEvent event(QPointF(local), QPointF(QCursor::pos()), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                          phase, false);
        QApplication::sendEvent(widget, &event);
    }

    double cursorAxisValue(Cursor *cursor) const { return cursor->property("axisValue").toDouble(); }
};

// One seizure-probability block: a value every 5 s for an hour, 0.8 from minute 10 to minute 20
// in every region.
seizuresICUMap seizureHour()
{
    s_SeizureICUResult block;
    block.resultID = 0;
    block.timeIdx = 0;
    block.result = ublas_matrix_dc(720, 3);
    for (int i = 0; i < 720; ++i)
        for (int j = 0; j < 3; ++j)
            block.result(size_t(i), size_t(j)) = (i >= 120 && i <= 240) ? 0.8 : 0.0;
    return {{0, block}};
}

s_DorvikMarker pattern(int id, pt::ptime begin, int minutes, const char *type)
{
    s_DorvikMarker m;
    m.markerID = id;
    m.beginTime = begin;
    m.endTime = begin + pt::minutes(minutes);
    m.ACNSMT1 = 1;
    m.ACNSMT2 = QLatin1String(type);
    m.orientationSide = 2;
    m.orientationArea = 2;
    m.frequency = 1.5f;
    m.amplitude = 42.7f;
    return m;
}

s_SeizureMarker seizure(int id, pt::ptime begin, int minutes, const char *type)
{
    s_SeizureMarker m;
    m.markerID = id;
    m.beginTime = begin;
    m.endTime = begin + pt::minutes(minutes);
    m.markerType = QLatin1String(type);
    m.color = QLatin1String(type) == QLatin1String("Seizure ESE") ? kSeizureESE : kSeizureAC;
    return m;
}

class ICUWidgetOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of ICUWidgetUnderXvfb.EveryCheckPassesOnTheScreen";
    }
};

// Rows 0 to 10 of the column, the legends and forms, the sizes the layout gives the plots.
TEST_F(ICUWidgetOnScreen, TheColumnStacksThePlotsAndTheirLegends)
{
    ICUWidget t;
    VeltriICUWidget &w = *t.widget;
    keepShot(&w, QStringLiteral("column"));
    QWidget *const rows[10] = {w.markersPlot,  w.seizureProbabilityPlot, w.seizureBurdenShortTimePlot,
                               w.seizureBurdenLongTimePlot, w.mainTermPlot, w.frequencyPlot, w.aEEGWidget,
                               w.bgFrequencyPlot, w.continuityPlot, w.heartRatePlot};
    for (int row = 0; row < 10; ++row) {
        int r = -1, c = -1, rs = 0, cs = 0;
        w.plotLayout->getItemPosition(w.plotLayout->indexOf(rows[row]), &r, &c, &rs, &cs);
        EXPECT_EQ(r, row);
        EXPECT_EQ(c, 0);
        EXPECT_EQ(w.plotLayout->rowStretch(row), row == 0 ? 0 : 11);
        if (row > 0) {
            EXPECT_GT(rows[row]->y(), rows[row - 1]->y());
        }
    }
    EXPECT_EQ(w.plotLayout->rowStretch(10), 0);
    EXPECT_EQ(w.markersPlot->height(), 60);
    for (PlotSeizuresICU *plot : {w.seizureProbabilityPlot, w.seizureBurdenShortTimePlot, w.seizureBurdenLongTimePlot})
        EXPECT_GE(plot->height(), 70);
    // Two aEEG channels: two plots, two legends, a container of at least 220 pixels, one label.
    ASSERT_EQ(w.aEEGPlots.size(), 2u);
    EXPECT_GE(w.aEEGWidget->height(), 220);
    EXPECT_EQ(t.legends[QStringLiteral("aEEGLegendAllPlots")]->findChildren<QLabel *>(QStringLiteral("channelLbl")).size(), 2);
    EXPECT_EQ(w.timeLinePlot->height(), 27);
    EXPECT_EQ(w.referencePlot, w.markersPlot);
    // The seizure plots' titles, the plots' order for zoom and paging.
    EXPECT_EQ(w.seizureProbabilityPlot->title().text(), QStringLiteral("Seizure probability"));
    EXPECT_EQ(w.seizureBurdenShortTimePlot->title().text(), QStringLiteral("Seizure burden"));
    EXPECT_TRUE(w.seizureBurdenLongTimePlot->title().text().isEmpty());
    const std::vector<PlotBase *> plots = w.allPlots();
    ASSERT_EQ(plots.size(), 12u);
    EXPECT_EQ(plots.front(), w.markersPlot);
    EXPECT_EQ(plots.back(), w.timeLinePlot);
}

TEST_F(ICUWidgetOnScreen, AEEGLegendTextsFollowTheChannelLabels)
{
    ICUWidget t(kBegin + pt::hours(4),
                {{0, QStringLiteral("_NODATA_Left")}, {1, QStringLiteral(" Left ")}, {2, QStringLiteral("Right")}});
    const QList<QLabel *> labels =
        t.legends[QStringLiteral("aEEGLegendAllPlots")]->findChildren<QLabel *>(QStringLiteral("channelLbl"));
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Left"));
    EXPECT_TRUE(labels[0]->toolTip().isEmpty());
    EXPECT_EQ(labels[1]->text(), QStringLiteral("Left"));
    EXPECT_EQ(labels[1]->toolTip(), QStringLiteral("Amplitude-integrated EEG of region  Left ."));
    EXPECT_EQ(labels[2]->toolTip(), QStringLiteral("Amplitude-integrated EEG of region Right."));
    EXPECT_GE(t.widget->aEEGWidget->minimumHeight(), 320);
    const QList<QLabel *> hr =
        t.legends[QStringLiteral("HRLegendAllPlots")]->findChildren<QLabel *>(QStringLiteral("channelLbl"));
    ASSERT_EQ(hr.size(), 1);
    EXPECT_EQ(hr[0]->text(), QStringLiteral("BPM"));
}

// Outputs without channels: no aEEG plot, no seizure row; their blocks are refused, and the hover
// over a seizure plot finds nothing to read.
TEST_F(ICUWidgetOnScreen, OutputsWithoutChannelsGetNoRowsAndNothingIsRead)
{
    ICUWidget t(kBegin + pt::hours(4), {}, {});
    VeltriICUWidget &w = *t.widget;
    EXPECT_TRUE(w.aEEGPlots.empty());
    EXPECT_EQ(w.lowestVisiblePlot(), w.heartRatePlot);
    s_AEEGMarker aeeg;
    aeeg.resultID = 0;
    aeeg.timeIdx = 0;
    aeeg.result = ublas_matrix_dc(20, 2, 7.0);
    w.updateAEEGData({{0, aeeg}});
    w.updateSeizuresICUData(seizureHour());
    EXPECT_EQ(w.aEEGBuffer->fillLevel, 0);
    EXPECT_EQ(w.seizureBuffer->fillLevel, 0);
    t.hoverOn(w.seizureProbabilityPlot, w.seizureProbabilityPlot->xOffset + 900);
    ASSERT_NE(w.cursorInfoWidgetICU, nullptr);
    EXPECT_FALSE(w.cursorInfoWidgetICU->isVisible());
    EXPECT_TRUE(w.hoverCursor->isVisible());
}

// A block of 10 rows of one value at time index 40, and the matrix that the widget's map keeps of
// it (null when the map has no such block).
template <class Record>
std::map<int, Record> blockAt40(ublas_matrix_dc Record::*values, size_t columns, double value)
{
    Record r;
    r.resultID = 3;
    r.timeIdx = 40;
    r.*values = ublas_matrix_dc(10, columns, value);
    return {{40, r}};
}

template <class Record>
const ublas_matrix_dc *keptAt40(const std::map<int, Record> &map, ublas_matrix_dc Record::*values)
{
    const auto it = map.find(40);
    return it == map.end() || it->second.timeIdx != 40 ? nullptr : &(it->second.*values);
}

// Each value stream's block lands in its curve buffer at its time index, and the widget's map
// keeps the block by its time index without the values: one copy of days of values, not two. The
// slots before the block, which no block wrote, hold no value.
TEST_F(ICUWidgetOnScreen, ValueMapsKeepTheBlocksKeysAndTheBuffersTheirValues)
{
    ICUWidget t;
    VeltriICUWidget &w = *t.widget;
    struct Stream
    {
        const char *name;
        std::function<void()> feed;
        std::function<const ublas_matrix_dc *()> kept;
        PlotCurveBufferICU *buffer;
        int columns;
        double value;
    };
    const Stream streams[] = {
        {"aEEG", [&] { w.updateAEEGData(blockAt40(&s_AEEGMarker::result, 2, 12.5)); },
         [&] { return keptAt40(w.aEEGMarkers, &s_AEEGMarker::result); }, w.aEEGBuffer, 2, 12.5},
        {"heart rate", [&] { w.updateHRData(blockAt40(&s_heartRateResults::heartRateResult, 1, 88)); },
         [&] { return keptAt40(w.hrResults, &s_heartRateResults::heartRateResult); }, w.hrBuffer, 1, 88},
        {"seizure probability", [&] { w.updateSeizuresICUData(blockAt40(&s_SeizureICUResult::result, 3, 0.4)); },
         [&] { return keptAt40(w.seizuresICUResults, &s_SeizureICUResult::result); }, w.seizureBuffer, 3, 0.4},
    };
    for (const Stream &s : streams) {
        SCOPED_TRACE(s.name);
        s.feed();
        const ublas_matrix_dc *kept = s.kept();
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->size1() * kept->size2(), 0u);
        EXPECT_EQ(s.buffer->fillLevel, 50);
        for (int column = 0; column < s.columns; ++column) {
            EXPECT_DOUBLE_EQ(s.buffer->rows[size_t(column)][40], s.value);
            EXPECT_DOUBLE_EQ(s.buffer->rows[size_t(column)][49], s.value);
            // Before the block no block wrote: no value there.
            double before = -1;
            EXPECT_FALSE(s.buffer->valueAtIndex(column, 39, before)) << before;
        }
    }
}

// The three seizure axes as drawn: tick labels at their ticks, the 60-minute burden up to 60 %;
// the probability filled over minutes 10 to 20 within a pixel; the grey band over the processed
// 1800.5 s.
TEST_F(ICUWidgetOnScreen, SeizurePlotsShowAxesCurveAndProcessedBand)
{
    ICUWidget t(kBegin + pt::microseconds(1800500000LL));
    VeltriICUWidget &w = *t.widget;
    w.updateSeizuresICUData(seizureHour());
    for (PlotSeizuresICU *plot : {w.seizureProbabilityPlot, w.seizureBurdenShortTimePlot, w.seizureBurdenLongTimePlot})
        plot->updateProcessedShape();
    w.replotSeizurePlots();
    QApplication::processEvents();
    keepShot(&w, QStringLiteral("seizure_plots"));

    struct Axis
    {
        PlotSeizuresICU *plot;
        QList<double> ticks;
        QStringList labels;
    };
    const Axis axes[] = {{w.seizureProbabilityPlot, {0, 0.75, 1.0}, {"0%", "th 75%", "100%"}},
                         {w.seizureBurdenShortTimePlot, {0, 0.9, 1.0}, {"0%", "th 90%", "100%"}},
                         {w.seizureBurdenLongTimePlot, {0, 0.18, 0.6}, {"0%", "th 18%", "60%"}}};
    for (const Axis &a : axes) {
        const QList<double> ticks = a.plot->axisScaleDiv(QwtPlot::yLeft).ticks(QwtScaleDiv::MajorTick);
        ASSERT_EQ(ticks, a.ticks);
        EXPECT_DOUBLE_EQ(a.plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), a.ticks.last());
        QwtScaleWidget *scale = a.plot->axisWidget(QwtPlot::yLeft);
        const QImage axisImage = scale->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QwtScaleMap yMap = a.plot->canvasMap(QwtPlot::yLeft);
        for (int k = 0; k < ticks.size(); ++k) {
            EXPECT_EQ(a.plot->axisScaleDraw(QwtPlot::yLeft)->label(ticks[k]).text(), a.labels[k]);
            // The label's dark text stands on the tick's row of the axis (canvas and axis share y).
            const int y = a.plot->canvas()->y() + qRound(yMap.transform(ticks[k])) - scale->y();
            int dark = 0;
            for (int yy = std::max(0, y - 3); yy <= std::min(axisImage.height() - 1, y + 3); ++yy)
                for (int x = 0; x < axisImage.width() - 10; ++x)
                    dark += qGray(axisImage.pixel(x, yy)) < 140;
            EXPECT_GT(dark, 5) << a.labels[k].toStdString();
        }
    }

    PlotSeizuresICU &p = *w.seizureProbabilityPlot;
    const QImage image = canvasImage(p);
    const QwtScaleMap xMap = p.canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = p.canvasMap(QwtPlot::yLeft);
    // The fill with its darker outline.
    std::vector<int> fill;
    const int yFill = qRound(yMap.transform(0.78));
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, yFill).rgb() == kSeizureAC.rgb() ||
            image.pixelColor(x, yFill).rgb() == kSeizureAC.darker(150).rgb())
            fill.push_back(x);
    ASSERT_FALSE(fill.empty());
    EXPECT_NEAR(fill.front(), xMap.transform(p.xOffset + 600), 1.0);
    EXPECT_NEAR(fill.back(), xMap.transform(p.xOffset + 1200), 1.0);
    // The burden plots take the second colour (the 60-minute plot's 0.8 stands above its axis).
    const QImage burden = canvasImage(*w.seizureBurdenLongTimePlot);
    EXPECT_FALSE(columnsOfColour(burden, qRound(w.seizureBurdenLongTimePlot->canvasMap(QwtPlot::yLeft).transform(0.5)),
                                 kSeizureESE)
                     .empty());
    // The band below the threshold ends at the processed end: grey up to it, the canvas after.
    const int yBand = qRound(yMap.transform(0.3));
    const QColor canvasColour = image.pixelColor(image.width() - 3, yBand);
    int lastBand = -1;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, yBand) != canvasColour)
            lastBand = x;
    EXPECT_NEAR(lastBand, xMap.transform(p.xOffset + 1800.5), 1.0);
}

// Each button hides exactly the patterns of its type in both pattern plots, on the screen too;
// a pattern that arrives while its type is hidden starts hidden.
TEST_F(ICUWidgetOnScreen, PatternButtonsHideExactlyTheirType)
{
    ICUWidget t;
    VeltriICUWidget &w = *t.widget;
    const char *types[5] = {"PD", "RDA", "RDA+S", "RTA", "RAA"};
    dorvikMarkerMap patterns;
    for (int i = 0; i < 5; ++i)
        patterns[i + 1] = pattern(i + 1, kBegin + pt::minutes(20 + 30 * i), 20, types[i]);
    // The detector's texts may come in lower case.
    patterns[6] = pattern(6, kBegin + pt::minutes(190), 10, "rda+s");
    w.updatePatternData(patterns);
    QApplication::processEvents();
    auto shown = [&](int id) {
        const auto *main = static_cast<QwtPlotShapeItem *>(w.acnsMarkers.at(id).mainTermItem);
        const auto *freq = static_cast<QwtPlotShapeItem *>(w.acnsMarkers.at(id).frequencyItem);
        EXPECT_EQ(main->isVisible(), freq->isVisible());
        return main->isVisible();
    };
    // Pixels of the pattern's colour in the middle of its span on the pattern plot's canvas.
    auto drawn = [&](int id) {
        const QImage image = canvasImage(*w.mainTermPlot);
        const QwtScaleMap xMap = w.mainTermPlot->canvasMap(QwtPlot::xBottom);
        const int x = qRound(xMap.transform(w.mainTermPlot->xOffset + 60 * (30 + 30 * (id - 1))));
        const QColor colour = PlotBase::patternTypeColor(QString::fromLatin1(types[id - 1]).toUpper());
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            count += closeColour(image.pixelColor(x, y), colour, 8);
        return count > 0;
    };
    const char *names[5] = {"PDBtn", "RDABtn", "RDASBtn", "RTABtn", "RAABtn"};
    for (int i = 0; i < 5; ++i) {
        QTest::mouseClick(t.buttons[QLatin1String(names[i])], Qt::LeftButton);
        QApplication::processEvents();
        if (i == 2)
            keepShot(&w, QStringLiteral("rdas_hidden"));
        for (int id = 1; id <= 5; ++id) {
            EXPECT_EQ(shown(id), id != i + 1) << names[i] << " " << id;
            EXPECT_EQ(drawn(id), id != i + 1) << names[i] << " " << id;
        }
        EXPECT_EQ(shown(6), i != 2);
        QTest::mouseClick(t.buttons[QLatin1String(names[i])], Qt::LeftButton);
        for (int id = 1; id <= 6; ++id)
            EXPECT_TRUE(shown(id));
    }
    ASSERT_EQ(w.setPatternTypesButtonStates(true, false, true, true, true), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.buttons[QLatin1String(names[i])]->isChecked(), i == 1);
    bool s[5];
    ASSERT_EQ(w.getPatternTypesButtonStates(s[0], s[1], s[2], s[3], s[4]), 0);
    EXPECT_TRUE(s[0] && !s[1] && s[2] && s[3] && s[4]);
    EXPECT_FALSE(shown(2));
    // A new RDA result starts hidden; a known id keeps its stored pattern.
    w.updatePatternData({{9, pattern(9, kBegin + pt::minutes(200), 5, "RDA")}, {1, pattern(1, kBegin, 1, "RAA")}});
    EXPECT_FALSE(shown(9));
    EXPECT_EQ(w.acnsMarkers.at(1).ACNSMT2, QStringLiteral("PD"));
    ASSERT_EQ(w.setPatternTypesButtonStates(true, true, true, true, true), 0);
    EXPECT_TRUE(shown(9));
}

// The hover read-out of the seizure plots and the marker strip; past the filled part of the
// buffer and in a region the stream does not have, nothing is read and the box stays hidden.
TEST_F(ICUWidgetOnScreen, HoverReadsTheSeizureRowsOnlyWhereTheyAreFilled)
{
    ICUWidget t(kBegin + pt::hours(4), {{0, QStringLiteral("Left")}},
                {{0, QStringLiteral("P")}, {1, QStringLiteral("B10")}});
    VeltriICUWidget &w = *t.widget;
    // Two regions only: the 60-minute plot has no row in the buffer.
    s_SeizureICUResult block;
    block.resultID = 0;
    block.timeIdx = 0;
    block.result = ublas_matrix_dc(720, 2);
    for (int i = 0; i < 720; ++i)
        for (int j = 0; j < 2; ++j)
            block.result(size_t(i), size_t(j)) = (i >= 120 && i <= 240) ? 0.8 : 0.1;
    w.updateSeizuresICUData({{0, block}});
    w.updateSeizureMarkers({{5, seizure(5, kBegin + pt::minutes(100), 10, "Seizure ESE")}});
    const double origin = w.seizureProbabilityPlot->xOffset;

    t.hoverOn(w.seizureProbabilityPlot, origin + 900);
    ASSERT_NE(w.cursorInfoWidgetICU, nullptr);
    EXPECT_TRUE(w.cursorInfoWidgetICU->isVisible());
    EXPECT_EQ(w.cursorInfoWidgetICU->infoType, 6);
    EXPECT_EQ(w.cursorInfoWidgetICU->seizureICUProbabilityLbl->text(), QStringLiteral("80.0 %"));
    keepShot(&w, QStringLiteral("hover_probability"));
    t.hoverOn(w.seizureBurdenShortTimePlot, origin + 3000);
    EXPECT_TRUE(w.cursorInfoWidgetICU->isVisible());
    EXPECT_EQ(w.cursorInfoWidgetICU->infoType, 7);
    EXPECT_EQ(w.cursorInfoWidgetICU->seizureICUBurdenShortLbl->text(), QStringLiteral("10.0 %"));
    // Beyond the hour of values (still before the processed end), and the missing third row.
    t.hoverOn(w.seizureProbabilityPlot, origin + 3 * 3600);
    EXPECT_FALSE(w.cursorInfoWidgetICU->isVisible());
    EXPECT_TRUE(w.hoverCursor->isVisible());
    t.hoverOn(w.seizureBurdenLongTimePlot, origin + 900);
    EXPECT_FALSE(w.cursorInfoWidgetICU->isVisible());
    // The marker strip: the marker's type, the cursor snapped to its begin.
    t.hoverOn(w.markersPlot, origin + 105 * 60);
    EXPECT_TRUE(w.cursorInfoWidgetICU->isVisible());
    EXPECT_EQ(w.cursorInfoWidgetICU->infoType, 0);
    EXPECT_DOUBLE_EQ(t.cursorAxisValue(w.hoverCursor), origin + 100 * 60);
    keepShot(&w, QStringLiteral("hover_marker"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&w, &leave);
    EXPECT_FALSE(w.hoverCursor->isVisible());
    EXPECT_FALSE(w.cursorInfoWidgetICU->isVisible());
}

// The read-out panel widens for the background-frequency and continuity lines; placed near the
// widget's right edge it is placed with the width it has for the lines it shows, so it stays
// inside the widget whatever group the panel showed before (a seizure value, another group).
TEST_F(ICUWidgetOnScreen, TheHoverPanelNearTheRightEdgeStaysInsideTheWidget)
{
    ICUWidget t;
    VeltriICUWidget &w = *t.widget;
    w.updateSeizuresICUData(seizureHour());
    dorvikBGEEGMap segments;
    for (int i = 0; i < 480; ++i) {  // 30 s each, four hours without a gap
        s_BGEEGMarker s;
        s.markerID = i + 1;
        s.beginTime = kBegin + pt::seconds(30 * i);
        s.endTime = s.beginTime + pt::seconds(30);
        s.beginSeconds = 30.0 * i;
        s.endSeconds = s.beginSeconds + 30;
        s.continuityIndex = 3;
        s.suppressionFlag = true;
        s.voltage = 25;
        s.voltageBurst = 40;
        s.voltageIBI = 10;
        s.Tburst = 1;
        s.Tibi = 3;
        s.freqDeltaPerc = 40;
        s.freqThetaPerc = 30;
        s.freqAlphaPerc = 20;
        s.freqBetaPerc = 10;
        segments[i + 1] = s;
    }
    w.updateBGEEGData(segments);
    struct Case
    {
        PlotBase *plot;
        int infoType;
        double fraction;  // of the visible span, from its begin
    };
    for (const Case &c : {Case{w.seizureProbabilityPlot, 6, 0.1}, Case{w.continuityPlot, 4, 0.98},
                          Case{w.seizureProbabilityPlot, 6, 0.15}, Case{w.bgFrequencyPlot, 2, 0.98},
                          Case{w.continuityPlot, 4, 0.98},
                          Case{w.bgFrequencyPlot, 2, 0.98}}) {
        const QwtScaleDiv &axis = c.plot->axisScaleDiv(QwtPlot::xBottom);
        const double x = axis.lowerBound() + c.fraction * axis.range();
        t.hoverOn(c.plot, x);
        CurrentCursorInfoWidgetICU *panel = w.cursorInfoWidgetICU;
        ASSERT_NE(panel, nullptr);
        SCOPED_TRACE(::testing::Message() << "type " << c.infoType << " at " << c.fraction << " of the span");
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->infoType, c.infoType);
        EXPECT_GE(panel->x(), 0);
        EXPECT_LE(panel->x() + panel->width(), w.width()) << "panel " << panel->x() << " + " << panel->width();
    }
}

// Values from minute 0 to 10 and from minute 30 to 40 (an analysis restarted beyond its end): over
// the stretch between, which no block wrote, the box shows no read-out for the seizure
// probability or the heart rate; the probability of 0 written from minute 30 on reads 0.0 %.
TEST_F(ICUWidgetOnScreen, HoverReadsNoValueWhereNoBlockWrote)
{
    ICUWidget t(kBegin + pt::hours(4), {{0, QStringLiteral("Left")}}, {{0, QStringLiteral("P")}});
    VeltriICUWidget &w = *t.widget;
    auto matrix = [](int minutes, int perMinute, double value) {
        return ublas_matrix_dc(size_t(minutes * perMinute), 1, value);
    };
    std::map<int, s_SeizureICUResult> seizures;
    std::map<int, s_heartRateResults> heartRate;
    for (int minute : {0, 30}) {
        const double value = minute == 0 ? 0.8 : 0.0;
        seizures[minute].timeIdx = minute * 12;
        seizures[minute].result = matrix(10, 12, value);
        heartRate[minute].timeIdx = minute * 60;
        heartRate[minute].heartRateResult = matrix(10, 60, minute == 0 ? 110 : 0);
    }
    w.updateSeizuresICUData(seizures);
    w.updateHRData(heartRate);
    struct Case
    {
        PlotBase *plot;
        int minute;
        int infoType;  // -1: the box hidden
        QString text;
    };
    CurrentCursorInfoWidgetICU *box = nullptr;
    auto shown = [&](int infoType) -> QString {
        return infoType == 6 ? box->seizureICUProbabilityLbl->text()
                             : box->findChild<QLabel *>(QStringLiteral("bpmLbl"))->text();
    };
    const Case cases[] = {
        {w.seizureProbabilityPlot, 5, 6, QStringLiteral("80.0 %")},
        {w.seizureProbabilityPlot, 20, -1, QString()},
        {w.seizureProbabilityPlot, 35, 6, QStringLiteral("0.0 %")},
        {w.heartRatePlot, 5, 5, QStringLiteral("110 bpm")},
        {w.heartRatePlot, 20, -1, QString()},
    };
    for (const Case &c : cases) {
        t.hoverOn(c.plot, c.plot->xOffset + c.minute * 60);
        box = w.cursorInfoWidgetICU;
        ASSERT_NE(box, nullptr);
        const QString where = QStringLiteral("%1 at minute %2").arg(QLatin1String(c.plot->metaObject()->className())).arg(c.minute);
        EXPECT_EQ(box->isVisible(), c.infoType >= 0) << where.toStdString() << " shows " << shown(box->infoType).toStdString();
        if (c.infoType >= 0) {
            EXPECT_EQ(box->infoType, c.infoType) << where.toStdString();
            if (!c.text.isEmpty()) {
                EXPECT_EQ(shown(c.infoType), c.text) << where.toStdString();
            }
        }
    }
}

// The wheel at both ends of the zoom table; clicks once a second and not past the processed end.
TEST_F(ICUWidgetOnScreen, WheelAndClicksKeepTheirLimits)
{
    ICUWidget t(kBegin + pt::hours(2));
    VeltriICUWidget &w = *t.widget;
    QSignalSpy scaling(&w, &VeltriWidget::sig_updateScalingOnWheel);
    const double origin = w.referencePlot->xOffset;
    t.hoverOn(w.seizureProbabilityPlot, origin + 1800);
    w.zoomIndex = 0;
    t.wheel(120);
    ASSERT_EQ(scaling.size(), 1);
    EXPECT_EQ(scaling.last().at(0).toInt(), 0);
    w.zoomIndex = 21;
    t.wheel(-120);
    EXPECT_EQ(scaling.last().at(0).toInt(), 21);
    w.zoomIndex = 9;
    t.wheel(-120);
    EXPECT_EQ(scaling.last().at(0).toInt(), 10);
    EXPECT_NEAR(w.seizureProbabilityPlot->axisScaleDiv(QwtPlot::xBottom).range(), 14400, 1e-6);
    w.rescalePlots(10800);
    w.zoomIndex = 9;
    w.moveToPointInTime(kBegin);

    QSignalSpy jumps(&w, &VeltriWidget::sig_jumpToEEGViaClick);
    // The reference plot (the marker strip) and the plots below it put a time on the same
    // column, so the cursor stands where the mouse clicked.
    auto drawnAt = [&](PlotBase *plot, double x) {
        return plot->canvas()->mapTo(&w, QPoint(int(std::lround(plot->timeToCanvasX(x))), 0)).x();
    };
    for (PlotBase *plot : std::vector<PlotBase *>{w.seizureProbabilityPlot, w.mainTermPlot, w.heartRatePlot})
        EXPECT_EQ(drawnAt(w.referencePlot, origin + 3600), drawnAt(plot, origin + 3600));
    const double secondsPerPixel = 10800.0 / w.heartRatePlot->canvas()->width();
    t.clickOn(w.heartRatePlot, origin + 600);
    ASSERT_EQ(jumps.size(), 1);
    EXPECT_NEAR(t.cursorAxisValue(w.mainCursor), origin + 600, 1.5 * secondsPerPixel);
    EXPECT_NEAR(w.mainCursor->x() + 7, w.heartRatePlot->timeToParentX(origin + 600), 1);
    // Within the second the click is ignored (a click where the pointer stands, without a move).
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier,
                      w.heartRatePlot->canvas()->mapTo(&w, QPoint(int(w.heartRatePlot->timeToCanvasX(origin + 605)),
                                                                  w.heartRatePlot->canvas()->height() / 2)));
    EXPECT_EQ(jumps.size(), 1);
    QTest::qWait(1100);
    // The aEEG plots' axis area: the jump without moving the cursor.
    const double before = t.cursorAxisValue(w.mainCursor);
    QWidget *axis = w.aEEGPlots[0]->axisWidget(QwtPlot::yLeft);
    const QPoint onAxis = axis->mapTo(&w, QPoint(axis->width() / 2, axis->height() / 2));
    QTest::mouseMove(axis, QPoint(axis->width() / 2, axis->height() / 2));
    for (int i = 0; i < 100 && !axis->underMouse(); ++i)
        QTest::qWait(10);
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, onAxis);
    EXPECT_EQ(jumps.size(), 2);
    EXPECT_DOUBLE_EQ(t.cursorAxisValue(w.mainCursor), before);
}

// A wheel event that turns nothing vertically (a tilted wheel or a touchpad's sideways swipe, the
// closing event of a touchpad scroll) leaves the zoom where it is, instead of zooming out a level.
TEST_F(ICUWidgetOnScreen, AWheelEventWithoutAVerticalTurnLeavesTheZoom)
{
    ICUWidget t(kBegin + pt::hours(24));
    VeltriICUWidget &w = *t.widget;
    QSignalSpy scaling(&w, &VeltriWidget::sig_updateScalingOnWheel);
    t.hoverOn(w.seizureProbabilityPlot, w.referencePlot->xOffset + 1800);
    const double span = w.seizureProbabilityPlot->axisScaleDiv(QwtPlot::xBottom).range();
    const int index = w.zoomIndex;
    const struct
    {
        QPoint angle;
        Qt::ScrollPhase phase;
    } cases[] = {{QPoint(120, 0), Qt::NoScrollPhase}, {QPoint(-120, 0), Qt::NoScrollPhase},
                 {QPoint(0, 0), Qt::ScrollEnd}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.angle.x());
        t.wheel(c.angle, c.phase);
        EXPECT_EQ(w.zoomIndex, index);
        EXPECT_NEAR(w.seizureProbabilityPlot->axisScaleDiv(QwtPlot::xBottom).range(), span, 1e-6);
    }
    ASSERT_EQ(scaling.size(), 3);
    EXPECT_EQ(scaling.last().at(0).toInt(), index);
}

// A wheel zoom leaves the window's single step (its step buttons and Left and Right) at the tick
// step of the width zoomed to, as a zoom with the slider does (3 h: 30 min, 4 h: 60 min), instead
// of at the width zoomed from.
TEST_F(ICUWidgetOnScreen, AWheelZoomStepsByTheNewWidthsTickStep)
{
    ICUWidget t(kBegin + pt::hours(24));
    VeltriICUWidget &w = *t.widget;
    const double origin = w.referencePlot->xOffset;
    const struct
    {
        int from;
        int delta;
        int to;
        double singleStep;
    } cases[] = {{9, -120, 10, 60}, {10, 120, 9, 30}, {14, -120, 15, 240}, {1, 120, 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        w.zoomIndex = c.from;
        w.rescalePlots(w.zoomLevels[c.from]);
        w.moveToPointInTime(kBegin);
        t.hoverOn(w.seizureProbabilityPlot, origin + 60);
        t.wheel(c.delta);
        ASSERT_EQ(w.zoomIndex, c.to);
        EXPECT_DOUBLE_EQ(w.scrollSingleStep, c.singleStep);
        EXPECT_EQ(t.scrollBar.singleStep(), int(c.singleStep));
    }
}

// The scroll range from the processed end and the zoom; steps below a minute become a minute.
TEST_F(ICUWidgetOnScreen, ScrollRangeFollowsTheProcessedEndAndTheZoom)
{
    ICUWidget t(kBegin + pt::hours(2));
    VeltriICUWidget &w = *t.widget;
    struct Case
    {
        pt::time_duration processed;
        int zoomIndex;
        int maximum;
    };
    // After a zoom to the index, the single step is that width's tick step in minutes (3 h: 30,
    // 24 h: 240, 5 min: 1); (int)(minutes + 1 - width / 60 + single step), and for 0 or below
    // single step + width / 60 (a 2-hour recording at 3 h: 121 - 180 + 30 = -29, so 210).
    const Case cases[] = {{pt::hours(2), 9, 210},  {pt::hours(4), 9, 91},    {pt::minutes(30), 9, 210},
                          {pt::hours(24), 9, 1291}, {pt::hours(24), 15, 241}, {pt::hours(1), 0, 57}};
    for (const Case &c : cases) {
        w.zoomIndex = c.zoomIndex;
        w.rescalePlots(w.zoomLevels[c.zoomIndex]);
        w.updatePatEnd(kBegin + c.processed);
        EXPECT_EQ(t.scrollBar.maximum(), c.maximum) << pt::to_simple_string(c.processed) << " " << c.zoomIndex;
        EXPECT_EQ(t.scrollBar.singleStep(), int(w.scrollSingleStep));
    }
    w.updateScrollBarStepSize(0.5, 60);
    EXPECT_DOUBLE_EQ(w.scrollSingleStep, 1);
    EXPECT_EQ(t.scrollBar.singleStep(), 1);
    // A scroll value beyond the processed end moves the view to the processed end.
    w.updatePatEnd(kBegin + pt::hours(24));
    w.slot_scrollbarValueChanged(100000);
    EXPECT_NEAR(w.referencePlot->visibleLower - w.referencePlot->xOffset, 24 * 3600, 1);
}

// Plot groups: the reference plot, the lowest plot without its time axis, the spacer row.
TEST_F(ICUWidgetOnScreen, PlotGroupsChooseReferenceAndLowestPlot)
{
    ICUWidget t;
    VeltriICUWidget &w = *t.widget;
    w.slot_actionPatternPlotToggled(false);
    EXPECT_FALSE(w.mainTermPlot->isVisible());
    EXPECT_FALSE(t.legends[QStringLiteral("legendMainTerm")]->isVisible());
    EXPECT_EQ(w.lowestVisiblePlot(), w.heartRatePlot);
    for (PlotBase *plot : w.allPlots())
        if (plot != w.markersPlot && plot != w.timeLinePlot) {
            EXPECT_EQ(plot->axisEnabled(QwtPlot::xBottom), plot != w.heartRatePlot) << plot->metaObject()->className();
        }
    w.slot_actionSeizureProbabilityPlotToggled(false);
    w.slot_actionSeizureBurdenPlotToggled(false);
    w.slot_actionBurstPlotToggled(false);
    w.slot_actionBGFrequencyPlotToggled(false);
    w.slot_actionAEEGPlotToggled(false);
    w.slot_actionHRPlotToggled(false);
    QApplication::processEvents();
    keepShot(&w, QStringLiteral("all_hidden"));
    EXPECT_EQ(w.referencePlot, w.markersPlot);
    EXPECT_EQ(w.lowestVisiblePlot(), w.markersPlot);
    EXPECT_EQ(w.plotLayout->rowStretch(10), 1);
    EXPECT_FALSE(w.markersPlot->axisEnabled(QwtPlot::xBottom));
    EXPECT_FALSE(t.legends[QStringLiteral("SeizureBurden60Legend")]->isVisible());
    w.slot_actionAEEGPlotToggled(true);
    EXPECT_EQ(w.lowestVisiblePlot(), w.aEEGPlots.back());
    EXPECT_EQ(w.plotLayout->rowStretch(10), 0);

    // Without the 60-minute legend the burden switch changes nothing.
    ICUWidget missing(kBegin + pt::hours(4), {{0, QStringLiteral("Left")}},
                      {{0, QStringLiteral("P")}, {1, QStringLiteral("B10")}, {2, QStringLiteral("B60")}}, false);
    missing.widget->slot_actionSeizureBurdenPlotToggled(false);
    EXPECT_TRUE(missing.widget->seizureBurdenShortTimePlot->isVisible());
    EXPECT_TRUE(missing.widget->seizureBurdenLongTimePlot->isVisible());
}

// Seizure markers are replaced by a re-sent marker of the same id; a deletion removes the bar.
TEST_F(ICUWidgetOnScreen, SeizureMarkersAreUpdatedAndRemoved)
{
    ICUWidget t;
    VeltriICUWidget &w = *t.widget;
    w.updateSeizureMarkers({{5, seizure(5, kBegin + pt::minutes(30), 5, "Seizure AC")}});
    w.updateSeizureMarkers({{5, seizure(5, kBegin + pt::minutes(30), 15, "Seizure ESE")}});
    EXPECT_EQ(w.seizureMarkers.at(5).markerType, QStringLiteral("Seizure ESE"));
    EXPECT_EQ(w.seizureMarkers.at(5).endTime, kBegin + pt::minutes(45));
    const QwtScaleMap xMap = w.markersPlot->canvasMap(QwtPlot::xBottom);
    const int x = qRound(xMap.transform(w.markersPlot->xOffset + 40 * 60));
    QImage image = canvasImage(*w.markersPlot);
    EXPECT_FALSE(rowsOfColour(image, x, kSeizureESE).empty());
    w.removeSeizureMarkerItems({5});
    w.seizureMarkers.erase(5);
    w.replotMarkersPlot();
    image = canvasImage(*w.markersPlot);
    EXPECT_TRUE(rowsOfColour(image, x, kSeizureESE).empty());
}

// The x of a time counts from the full hour of the begin. A new begin in an earlier hour (the
// viewer's begin moved before the run's) gives every time a new x: the pattern shapes and the
// seizure bars drawn before stand at their times on the new axis.
TEST_F(ICUWidgetOnScreen, ANewBeginInAnotherHourKeepsWhatIsDrawnAtItsTime)
{
    ICUWidget t;
    VeltriICUWidget &w = *t.widget;
    w.updatePatternData({{1, pattern(1, kBegin + pt::minutes(50), 10, "PD")}});
    w.updateSeizureMarkers({{5, seizure(5, kBegin + pt::minutes(40), 5, "Seizure AC")}});
    QApplication::processEvents();

    const pt::ptime newBegin = kBegin - pt::minutes(10);
    w.setPatientTimes(newBegin, kBegin + pt::hours(4));
    QApplication::processEvents();
    auto xOf = [&](PlotBase *plot, pt::ptime time) {
        return plot->xOffset + double((time - newBegin).total_seconds());
    };
    auto left = [](void *item) {
        return static_cast<QwtPlotShapeItem *>(item)->shape().controlPointRect().left();
    };
    const s_DorvikMarker &p = w.acnsMarkers.at(1);
    EXPECT_NEAR(left(p.mainTermItem), xOf(w.mainTermPlot, kBegin + pt::minutes(50)), 1e-6);
    EXPECT_NEAR(left(p.frequencyItem), xOf(w.frequencyPlot, kBegin + pt::minutes(50)), 1e-6);
    EXPECT_NEAR(left(w.markersPlot->shapeItems.at(5)), xOf(w.markersPlot, kBegin + pt::minutes(40)), 1e-6);
}

// The pointer over a pattern reads it out also after the begin moved, within its hour or to an
// earlier one.
TEST_F(ICUWidgetOnScreen, HoverFindsAPatternAfterTheBeginMoved)
{
    for (const pt::ptime newBegin : {kBegin + pt::minutes(5), kBegin - pt::minutes(10)}) {
        SCOPED_TRACE(pt::to_simple_string(newBegin));
        ICUWidget t;
        VeltriICUWidget &w = *t.widget;
        w.updatePatternData({{2, pattern(2, kBegin + pt::minutes(45), 5, "RAA")}});
        w.setPatientTimes(newBegin, kBegin + pt::hours(4));
        QApplication::processEvents();
        const double middle =
            w.mainTermPlot->xOffset + double((kBegin + pt::seconds(47 * 60 + 30) - newBegin).total_seconds());
        t.hoverOn(w.mainTermPlot, middle, 0.45);
        ASSERT_NE(w.cursorInfoWidgetICU, nullptr);
        EXPECT_TRUE(w.cursorInfoWidgetICU->isVisible());
        EXPECT_EQ(w.cursorInfoWidgetICU->infoType, 1);
    }
}

// Runs the checks above as a child of this program on an Xvfb display.
TEST(ICUWidgetUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "the child runs the checks themselves";
    if (!QuorvexTest::xvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    const QuorvexTest::XvfbChildRun run =
        QuorvexTest::runChildOnXvfb(kChildVariable, QStringLiteral("ICUWidgetOnScreen.*"), 120000, "1400x1400x24");
    ASSERT_TRUE(run.started && run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ]") && !run.skipped) << run.output.toStdString();
}

}  // namespace
