// The seizure strip's behaviour: the first batch selects its first marker, a known marker is
// not drawn again, the type filter and the table's visible rows, clicks through the picker.
#include "PlotSeizures.h"
#include "PlotTestSupport.h"

#include <QSignalSpy>

#include <functional>
#include <string>

#include <qwt_plot_marker.h>
#include <qwt_symbol.h>

namespace {

const pt::ptime kBegin = at("2024-03-05 10:20:30");

s_SeizureMarker seizure(int id, const pt::ptime &begin, const QString &type)
{
    s_SeizureMarker m;
    m.markerID = id;
    m.beginTime = begin;
    m.endTime = begin + pt::seconds(30);
    m.markerType = type;
    m.color = QColor(200, 30, 30);
    return m;
}

QwtPlotMarker *marker(dorvikSeizureMap &map, int id)
{
    return static_cast<QwtPlotMarker *>(map[id].plotMarker);
}

} // namespace

TEST(TrendPlotSeizures, TheFirstBatchSelectsItsFirstMarkerAndKnownMarkersStay)
{
    auto strip = shownPlot<PlotSeizures>(kBegin, kBegin + pt::hours(3), 800, 80);
    dorvikSeizureMap map;
    map[7] = seizure(7, at("2024-03-05 10:22:00.500"), QStringLiteral("Seizure-tonic"));
    map[3] = seizure(3, at("2024-03-05 11:00:00"), QStringLiteral("Seizure-tonic"));
    strip->seizureMap = &map;
    strip->slot_updateTypeFilter({QStringLiteral("All types")});
    QSignalSpy selected(strip.get(), &PlotSeizures::sig_selectMarker);
    strip->updateSeizurePlotMarkerItems(map);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 3);
    EXPECT_EQ(marker(map, 3)->z(), 10);
    EXPECT_EQ(marker(map, 3)->symbol()->pen().color(), QColor(Qt::black));
    EXPECT_EQ(marker(map, 7)->z(), 1);
    EXPECT_DOUBLE_EQ(marker(map, 7)->xValue(), 1320.5);
    QwtPlotMarker *drawn = marker(map, 3);
    strip->slot_updateTypeFilter({QStringLiteral("Seizure-tonic")});
    map[3].markerType = QStringLiteral("Seizure-rhythmic");
    // As the widget does: the new marker goes into the map first, then the batch to the strip.
    map[8] = seizure(8, at("2024-03-05 11:10:00"), QStringLiteral("Seizure-tonic"));
    strip->updateSeizurePlotMarkerItems({{3, map[3]}, {8, map[8]}});
    EXPECT_EQ(selected.size(), 1);
    EXPECT_EQ(marker(map, 3), drawn);
    EXPECT_TRUE(marker(map, 3)->isVisible());  // the filter of its first drawing
    ASSERT_NE(marker(map, 8), nullptr);
    EXPECT_TRUE(marker(map, 8)->isVisible());
    strip->slot_selectMarker(42);
    EXPECT_EQ(marker(map, 3)->z(), 10);
}

TEST(TrendPlotSeizures, TypeFilterAndVisibleRowsDecideWhichTrianglesShow)
{
    auto strip = shownPlot<PlotSeizures>(kBegin, kBegin + pt::hours(3), 800, 80);
    dorvikSeizureMap map;
    map[1] = seizure(1, at("2024-03-05 10:30:00"), QStringLiteral("Seizure-tonic"));
    map[2] = seizure(2, at("2024-03-05 10:40:00"), QStringLiteral("Seizure-rhythmic"));
    map[3] = seizure(3, at("2024-03-05 10:50:00"), QStringLiteral("Tovrane-tonic"));
    strip->seizureMap = &map;
    strip->updateSeizurePlotMarkerItems(map);
    struct Case
    {
        QStringList filter;
        std::vector<bool> visible;
    };
    const Case cases[] = {{{QStringLiteral("All types")}, {true, true, true}},
                          {{}, {false, false, false}},
                          {{QStringLiteral("Seizure-tonic")}, {true, false, false}},
                          {{QStringLiteral("seizure-tonic"), QStringLiteral("Tovrane-tonic")}, {false, false, true}}};
    for (const Case &c : cases) {
        strip->slot_updateTypeFilter(c.filter);
        EXPECT_EQ((std::vector<bool>{marker(map, 1)->isVisible(), marker(map, 2)->isVisible(), marker(map, 3)->isVisible()}),
                  c.visible)
            << c.filter.join(QLatin1Char(',')).toStdString();
    }
    strip->slot_visibleMarkers({2, 99});
    EXPECT_EQ((std::vector<bool>{marker(map, 1)->isVisible(), marker(map, 2)->isVisible(), marker(map, 3)->isVisible()}),
              (std::vector<bool>{false, true, false}));
    strip->slot_visibleMarkers({});
    EXPECT_FALSE(marker(map, 2)->isVisible());
}

// Two markers 40 s apart with 10,800 s visible (hit width 108 s): clicks through the picker
// (a pixel is about 12 s here, so the clicks keep clear of the edges).
TEST(TrendPlotSeizures, AClickSelectsTheNearestTriangleWithinTheHitWidth)
{
    auto strip = shownPlot<PlotSeizures>(kBegin, kBegin + pt::hours(3), 1000, 80);
    dorvikSeizureMap map;
    map[4] = seizure(4, at("2024-03-05 11:00:00"), QStringLiteral("Seizure-tonic"));
    map[5] = seizure(5, at("2024-03-05 11:00:40"), QStringLiteral("Seizure-tonic"));
    strip->seizureMap = &map;
    strip->slot_updateTypeFilter({QStringLiteral("All types")});
    strip->updateSeizurePlotMarkerItems(map);
    QSignalSpy selected(strip.get(), &PlotSeizures::sig_selectMarker);
    const double left = marker(map, 4)->xValue();
    struct Case
    {
        double x;
        int expected;  // -1: nothing selected
    };
    for (const Case &c : {Case{left + 10, 4}, Case{left + 39, 5}, Case{left - 80, -1}, Case{left + 130, -1}}) {
        selected.clear();
        const int px = int(std::round(strip->timeToCanvasX(c.x)));
        const int py = int(strip->canvasMap(QwtPlot::yLeft).transform(0.5));
        QTest::mouseClick(strip->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(px, py));
        if (c.expected < 0) {
            EXPECT_TRUE(selected.isEmpty()) << c.x - left;
            continue;
        }
        ASSERT_EQ(selected.size(), 1) << c.x - left;
        EXPECT_EQ(selected.at(0).at(0).toInt(), c.expected) << c.x - left;
        EXPECT_EQ(marker(map, c.expected)->z(), 10);
        int id = -1;
        EXPECT_TRUE(strip->markerAtPoint(QPointF(c.x, 0.5), id));
        EXPECT_EQ(id, c.expected);
    }
    int id = -1;
    EXPECT_FALSE(strip->markerAtPoint(QPointF(left - 60, 0.5), id));
    // Half-way between the two the later key wins.
    selected.clear();
    strip->slot_pointInPlotSelected(QPointF(left + 20, 0.5));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 5);
}

// Only drawn triangles are picked, by a click and by the pointer's read-out: beside a triangle
// that the table or the type filter hides the drawn one is chosen, and where only hidden ones
// lie none is, instead of the hidden marker being selected in the table and the cursor snapping
// to its begin.
TEST(TrendPlotSeizures, AClickPicksNoHiddenTriangle)
{
    auto strip = shownPlot<PlotSeizures>(kBegin, kBegin + pt::hours(3), 1000, 80);
    dorvikSeizureMap map;
    map[4] = seizure(4, at("2024-03-05 11:00:00"), QStringLiteral("Seizure-tonic"));
    map[5] = seizure(5, at("2024-03-05 11:00:40"), QStringLiteral("Seizure-tonic"));
    map[6] = seizure(6, at("2024-03-05 12:00:00"), QStringLiteral("Tovrane-tonic"));
    strip->seizureMap = &map;
    strip->slot_updateTypeFilter({QStringLiteral("All types")});
    strip->updateSeizurePlotMarkerItems(map);
    const double left = marker(map, 4)->xValue();
    const double alone = marker(map, 6)->xValue();
    struct Case
    {
        const char *hiding;
        std::function<void()> hide;
        double x;
        int expected;  // -1: nothing picked
    };
    const Case cases[] = {
        {"the table", [&] { strip->slot_visibleMarkers({4, 6}); }, left + 39, 4},
        {"the table", [&] { strip->slot_visibleMarkers({5}); }, left + 10, 5},
        {"the table", [&] { strip->slot_visibleMarkers({4, 5}); }, alone, -1},
        {"the type filter", [&] { strip->slot_updateTypeFilter({QStringLiteral("Seizure-tonic")}); }, alone, -1},
    };
    QSignalSpy selected(strip.get(), &PlotSeizures::sig_selectMarker);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.hiding) + " at " + std::to_string(c.x - left));
        c.hide();
        selected.clear();
        const int px = int(std::round(strip->timeToCanvasX(c.x)));
        const int py = int(strip->canvasMap(QwtPlot::yLeft).transform(0.5));
        QTest::mouseClick(strip->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(px, py));
        int id = -1;
        const bool found = strip->markerAtPoint(QPointF(c.x, 0.5), id);
        if (c.expected < 0) {
            EXPECT_TRUE(selected.isEmpty());
            EXPECT_FALSE(found) << id;
            continue;
        }
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.at(0).at(0).toInt(), c.expected);
        EXPECT_TRUE(found);
        EXPECT_EQ(id, c.expected);
    }
}
