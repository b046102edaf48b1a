// The ICU trend widget as its window shows it, at the widest zoom (7 days) with days of results
// (default 5): seizure probability and burden, aEEG and heart rate a value a second, a seizure
// marker every 7 minutes, and as the trend display's benchmark has them 10^4 patterns and a
// background segment every 10 s.
// - Full replot of every plot of the column; anchor: the same curve points drawn as plain
//   QPainter polylines into images of the canvases' size.
// - Hover move across the seizure, pattern and background plots with 100,000 patterns and
//   100,000 background segments; anchor: the same moves over the widget without results.
// Optional arguments: the number of days, the number of hover results.
#include "BenchTiming.h"
#include "VeltriICUWidget.h"

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace pt = boost::posix_time;

namespace {

const pt::ptime kBegin = pt::time_from_string("2024-03-05 10:17:42");

// Visible spans in seconds by zoom index, from 5 minutes at 0 to 7 days at 21. The constructor of
// Widget uses index 21 together with 604800, so the two must change together.
std::map<int, int> zoomLevels()
{
    const int spans[22] = {300,   480,   720,   1080,  1800,  2400,   3600,   5400,   7200,   10800,  14400,
                           21600, 28800, 43200, 64800, 86400, 129600, 172800, 259200, 345600, 432000, 604800};
    std::map<int, int> levels;
    for (int i = 0; i < 22; ++i)
        levels[i] = spans[i];
    return levels;
}

// The widget with the children the ICU window's form gives it, set up as the window does.
struct Widget
{
    // Declared before the widget, which keeps a pointer to it: members are destroyed in reverse
    // order, so the scroll bar outlives the widget.
    QScrollBar scrollBar{Qt::Horizontal};
    std::unique_ptr<VeltriICUWidget> w{new VeltriICUWidget};

    // The order matters: the sampling configurations and the named child widgets are in place
    // before init() and initLayout(), and the window is exposed before the times, result maps and
    // zoom are set. The result is an empty widget showing 7 days from kBegin; fill() adds the
    // results.
    Widget()
    {
        VeltriICUWidget &v = *w;
        v.samplingRate = Rational::Rational<int>(256, 1);
        v.aEEGConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        v.aEEGConfig.channelMap = {{0, QStringLiteral("Left")}, {1, QStringLiteral("Right")}};
        v.hrConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        v.hrConfig.channelMap = {{0, QStringLiteral("BPM")}};
        v.seizureICUConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        v.seizureICUConfig.channelMap = {{0, QStringLiteral("P")}, {1, QStringLiteral("B10")}, {2, QStringLiteral("B60")}};
        auto *grid = new QGridLayout(w.get());
        grid->setObjectName(QStringLiteral("plotLayout"));
        grid->setSpacing(0);
        // Column 0 takes all the spare width, while the legends in column 1 stay 76 pixels wide.
        grid->setColumnStretch(0, 1);
        int row = 0;
        for (const char *name : {"markerLegendSpacerWidget", "SeizureBurden10Legend", "SeizureBurden60Legend",
                                 "legendMainTerm", "aEEGLegendAllPlots", "bgFrequencyLegend", "continuityLegend",
                                 "HRLegendAllPlots"}) {
            auto *legend = new QWidget(w.get());
            legend->setObjectName(QLatin1String(name));
            legend->setFixedWidth(76);
            new QVBoxLayout(legend);
            grid->addWidget(legend, row++, 1);
        }
        // Needs the legends from the loop above: without "legendMainTerm" findChild returns null
        // and the buttons would have no parent.
        for (const char *name : {"PDBtn", "RDABtn", "RDASBtn", "RTABtn", "RAABtn"}) {
            auto *button = new QPushButton(QLatin1String(name), w->findChild<QWidget *>(QStringLiteral("legendMainTerm")));
            button->setObjectName(QLatin1String(name));
            button->setCheckable(true);
        }
        v.init();
        v.scrollBar = &scrollBar;
        v.initLayout();
        // The widget filters its own events, so they pass through its eventFilter() before its
        // event handlers.
        v.installEventFilter(w.get());
        v.setZoomLevels(zoomLevels());
        v.resize(1600, 1300);
        v.show();
        // The plots take their canvas sizes from the shown window, so figures from a window that
        // never appeared would mean nothing.
        if (!QTest::qWaitForWindowExposed(w.get())) {
            std::fprintf(stderr, "the window was not shown: no figures\n");
            std::exit(1);
        }
        // Seven days, to match the widest zoom; fill() later moves the end to the last filled
        // second.
        v.setPatientTimes(kBegin, kBegin + pt::hours(24 * 7));
        v.attachResultMaps();
        v.slot_initMarkerTypeColors(QColor(255, 232, 115), QColor(255, 157, 115));
        v.initMainCursor();
        v.zoomIndex = 21;
        v.rescalePlots(604800);
        v.moveToPointInTime(kBegin);
    }

    // Adds results from kBegin on through the widget's update methods. Curves arrive in 10-minute
    // blocks, patterns, segments and seizure markers as one map each. The fixed seed gives the
    // same curve values in every run, so widgets filled with the same number of days hold the same
    // curves. Only whole blocks are written: 5 days make 720, while 0.01 days (864 s) make one and
    // leave the last 264 s without values.
    void fill(double days, int patternCount, int segmentCount)
    {
        VeltriICUWidget &v = *w;
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0, 1);
        const int seconds = int(days * 86400);
        // Value blocks of 10 minutes, as the polls deliver them.
        for (int block = 0; block < seconds / 600; ++block) {
            // Blocks 0, 13, 26 and so on are seizures, 56 of the 720 in 5 days. Their probability
            // lies between 0.8 and 1, elsewhere below 0.2.
            const bool seizure = block % 13 == 0;
            s_SeizureICUResult s;
            s.resultID = block;
            s.timeIdx = block * 600;
            s.result = ublas_matrix_dc(600, 3);
            s_AEEGMarker a;
            a.resultID = block;
            // A time index counts rows of its own matrix, not seconds. aEEG has two rows a second,
            // the other two results one, so block 3 starts at row 3600 here and at row 1800 there.
            a.timeIdx = block * 1200;
            a.result = ublas_matrix_dc(1200, 2);
            s_heartRateResults h;
            h.timeIdx = block * 600;
            h.heartRateResult = ublas_matrix_dc(600, 1);
            for (size_t i = 0; i < 600; ++i) {
                s.result(i, 0) = seizure ? 0.8 + 0.2 * unit(random) : 0.2 * unit(random);
                s.result(i, 1) = seizure ? 0.5 : 0.02 * unit(random);
                s.result(i, 2) = seizure ? 0.1 : 0.01 * unit(random);
                for (size_t c = 0; c < 2; ++c) {
                    // Even rows lie between 5 and 8, odd rows between 15 and 25, so the curve
                    // jumps between a lower and an upper edge twice a second.
                    a.result(2 * i, c) = 5 + 3 * unit(random);
                    a.result(2 * i + 1, c) = 15 + 10 * unit(random);
                }
                h.heartRateResult(i, 0) = 70 + 20 * unit(random);
            }
            // Each update gets a map with a single entry, whose key equals the entry's timeIdx.
            v.updateSeizuresICUData({{block * 600, s}});
            v.updateAEEGData({{block * 1200, a}});
            v.updateHRData({{block * 600, h}});
        }
        dorvikMarkerMap patterns;
        dorvikBGEEGMap segments;
        const char *types[5] = {"PD", "RDA", "RDA+S", "RTA", "RAA"};
        for (int i = 0; i < patternCount; ++i) {
            // Spreads the patterns evenly over the filled days: 10,000 in 5 days start 43.2 s
            // apart, so the 60 s patterns overlap. A count of 0 never gets here, so nothing is
            // divided by zero.
            const double every = days * 86400.0 / patternCount;
            // Milliseconds keep the fraction of the spacing: pattern 1 starts at 43,200 ms, where
            // whole seconds would give 43.
            const pt::ptime begin = kBegin + pt::milliseconds(int64_t(i * every * 1000));
            s_DorvikMarker m;
            m.markerID = i;
            m.beginTime = begin;
            m.endTime = begin + pt::seconds(60);
            // The cycles of 2, 5 and 3 values give 30 different combinations before they repeat.
            m.ACNSMT1 = 1 + i % 2;
            m.ACNSMT2 = QLatin1String(types[i % 5]);
            m.orientationSide = 2;
            m.orientationArea = 2 + i % 3;
            m.frequency = 1.5f;
            m.amplitude = 40;
            patterns[i] = m;
        }
        for (int i = 0; i < segmentCount; ++i) {
            // With 43,200 segments in 5 days the spacing is 10 s and each one ends where the next
            // begins. With 100,000 it is 4.32 s, so neighbours overlap.
            const double every = days * 86400.0 / segmentCount;
            const pt::ptime begin = kBegin + pt::milliseconds(int64_t(i * every * 1000));
            s_BGEEGMarker s;
            s.markerID = i;
            s.beginTime = begin;
            s.endTime = begin + pt::seconds(10);
            // The same begin and end once more, as seconds since kBegin; both forms have to
            // describe the same span.
            s.beginSeconds = i * every;
            s.endSeconds = s.beginSeconds + 10;
            s.continuityIndex = 1 + i % 3;
            s.voltageBurst = 40;
            s.voltageIBI = 10;
            s.Tburst = 1;
            s.Tibi = 1;
            // The four shares add up to 100.
            s.freqDeltaPerc = 40;
            s.freqThetaPerc = 30;
            s.freqAlphaPerc = 20;
            s.freqBetaPerc = 10;
            segments[i] = s;
        }
        v.updatePatternData(patterns);
        v.updateBGEEGData(segments);
        dorvikSeizureMap markers;
        // The division drops a begun interval: 432,000 / 420 gives 1,028 markers.
        for (int i = 0; i < seconds / 420; ++i) {
            s_SeizureMarker m;
            m.markerID = i;
            m.beginTime = kBegin + pt::seconds(i * 420);
            m.endTime = m.beginTime + pt::seconds(60);
            m.markerType = i % 2 ? QStringLiteral("Seizure AC") : QStringLiteral("Seizure ESE");
            // The two colours are those the constructor passes to slot_initMarkerTypeColors().
            m.color = i % 2 ? QColor(255, 232, 115) : QColor(255, 157, 115);
            markers[i] = m;
        }
        v.updateSeizureMarkers(markers);
        v.updatePatEnd(kBegin + pt::seconds(seconds));
    }

    void replotAll()
    {
        for (PlotBase *plot : w->allPlots())
            plot->replot();
        // Delivers the paint events the replots may have left in the queue; otherwise that work
        // would fall outside the measured call.
        QApplication::processEvents();
    }

    // The anchor: every point of the curves (three seizure rows, the aEEG rows, heart rate) as
    // one polyline each into an image of its canvas's size, through the plot's own scale maps.
    void drawPolylines()
    {
        VeltriICUWidget &v = *w;
        // Draws one row of a buffer. Only the first fillLevel entries of timeData and of the row
        // are used, and one entry of each makes a point.
        auto draw = [](PlotBase *plot, const PlotCurveBufferICU *buffer, int row) {
            QImage image(plot->canvas()->size(), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
            const QwtScaleMap yMap = plot->canvasMap(QwtPlot::yLeft);
            QPolygonF line(buffer->fillLevel);
            const double *values = buffer->rows[size_t(row)];
            for (int i = 0; i < buffer->fillLevel; ++i)
                line[i] = QPointF(xMap.transform(buffer->timeData[i]), yMap.transform(values[i]));
            painter.drawPolyline(line);
        };
        // The rows follow seizureICUConfig.channelMap: 0 is P, 1 is B10, 2 is B60.
        draw(v.seizureProbabilityPlot, v.seizureBuffer, 0);
        draw(v.seizureBurdenShortTimePlot, v.seizureBuffer, 1);
        draw(v.seizureBurdenLongTimePlot, v.seizureBuffer, 2);
        // Plot i shows row i of the shared aEEG buffer.
        for (size_t i = 0; i < v.aEEGPlots.size(); ++i)
            draw(v.aEEGPlots[i], v.aEEGBuffer, int(i));
        draw(v.heartRatePlot, v.hrBuffer, 0);
    }

    // The mouse walks across the first five days of a canvas, a new point at every move. The
    // pointer reaches the top window, so only the walker's widget is shown (the switch happens in
    // the untimed first run of a round).
    std::function<void()> walker(PlotBase *plot)
    {
        // Each walker counts its own steps, starting at 0. It keeps pointers to the Widget and the
        // plot, so both must outlive it.
        return [this, plot, step = 0]() mutable {
            // One variable for all walkers of all Widgets, since they share this lambda's code.
            // Walkers of the same Widget therefore switch nothing between them; a change to
            // another Widget hides the previous window first.
            static QWidget *shown = nullptr;
            if (shown != w.get()) {
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (top != w.get())
                        top->hide();
                w->show();
                if (!QTest::qWaitForWindowExposed(w.get())) {
                    std::fprintf(stderr, "the window was not shown: no figures\n");
                    std::exit(1);
                }
                shown = w.get();
            }
            // 97 positions about 4,454 s apart: step 0 is at the left end, step 96 at about
            // 427,546 s, and step 97 starts over. Successive moves thus never aim at the same
            // time. The range is five days whatever number of days was filled.
            const double x = plot->xOffset + (step++ % 97) * (5 * 86400.0 / 97);
            QTest::mouseMove(plot->canvas(), QPoint(int(plot->timeToCanvasX(x)), plot->canvas()->height() / 3));
        };
    }
};

}  // namespace

// Three widgets are built: one for the replots, one with many results for the hover moves, and one
// left empty as their anchor. They are created after the application object and so destroyed
// before it, as Qt requires of widgets.
int main(int argc, char *argv[])
{
    // Must come before QApplication, which picks its platform plugin when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double days = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int records = argc > 2 ? std::atoi(argv[2]) : 100000;
    Widget full;
    // One segment every 10 s: 43,200 for 5 days.
    full.fill(days, 10000, int(days * 86400 / 10));
    Widget many;
    many.fill(days, records, records);
    Widget empty;
    for (const Widget *widget : {&full, &many})
        std::printf("%.1f days at the 7-day zoom: %d seizure values per row, %d aEEG values per row, %zu patterns, "
                    "%zu background segments, %zu seizure markers\n",
                    days, widget->w->seizureBuffer->fillLevel, widget->w->aEEGBuffer->fillLevel,
                    widget->w->acnsMarkers.size(), widget->w->bgEEGMarkers.size(), widget->w->seizureMarkers.size());

    std::vector<BenchTiming::Case> replot = {
        {"replot: every plot of the column", [&] { full.replotAll(); }},
        {"anchor: the curves as QPainter polylines", [&] { full.drawPolylines(); }},
    };
    BenchTiming::runRounds(replot, 5, 3);
    BenchTiming::report(replot);
    BenchTiming::ratio(replot[0], replot[1]);
    // Where a replot's time goes: each plot once, after a warm replot.
    full.replotAll();
    // Painting is part of each figure, because the events are processed before the clock is read
    // again.
    for (PlotBase *plot : full.w->allPlots()) {
        const auto start = std::chrono::steady_clock::now();
        plot->replot();
        QApplication::processEvents();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("  %-20s %8.2f ms\n", plot->metaObject()->className(), took.count() * 1e3);
    }

    // The order carries meaning: case i is set against case i + 3, the same plot in the empty
    // widget. A new pair has to keep that distance, and the ratio loop below must follow.
    std::vector<BenchTiming::Case> hover = {
        {"hover move over the seizure probability", many.walker(many.w->seizureProbabilityPlot)},
        {"hover move over the patterns", many.walker(many.w->mainTermPlot)},
        {"hover move over the background segments", many.walker(many.w->continuityPlot)},
        {"anchor: seizure probability, no results", empty.walker(empty.w->seizureProbabilityPlot)},
        {"anchor: patterns, no results", empty.walker(empty.w->mainTermPlot)},
        {"anchor: background segments, no results", empty.walker(empty.w->continuityPlot)},
    };
    BenchTiming::runRounds(hover, 7, 50);
    BenchTiming::report(hover);
    for (int i = 0; i < 3; ++i)
        BenchTiming::ratio(hover[size_t(i)], hover[size_t(i + 3)]);
    // What the moves found: the read-out's type after a move over each plot.
    for (PlotBase *plot : std::vector<PlotBase *>{many.w->seizureProbabilityPlot, many.w->mainTermPlot,
                                                  many.w->continuityPlot}) {
        // A new walker starts at step 0, so this move goes to the left end of the canvas. If the
        // empty widget was the last one shown, the first call also brings the filled one back.
        many.walker(plot)();
        // The read-out may not exist, so the pointer is tested before each use; -1 is printed as
        // the type in that case.
        std::printf("read-out after a move over %s: %s, info type %d\n", plot->metaObject()->className(),
                    many.w->cursorInfoWidgetICU && many.w->cursorInfoWidgetICU->isVisible() ? "shown" : "hidden",
                    many.w->cursorInfoWidgetICU ? many.w->cursorInfoWidgetICU->infoType : -1);
    }
    return 0;
}
