// A hover move over the trend widget holding 10^5 pattern markers and 10^5 background segments
// at the 7-day zoom: the mouse moves across the main-term plot and across the burst-suppression
// plot, and the widget finds the record under it and fills the read-out panel. The anchor is one
// lower_bound on the same number of begin-time keys. Optional argument: the number of records
// of each kind (default 100000).
#include "BenchTiming.h"
#include "VeltriWidget.h"

#include <QApplication>
#include <QGridLayout>
#include <QTest>
#include <QVBoxLayout>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>
#include <cstdlib>

namespace pt = boost::posix_time;

namespace {

const pt::ptime kBegin = pt::time_from_string("2024-03-05 10:17:42");

std::map<int, int> zoomLevels()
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

// The widget with the children the window's form gives it.
VeltriWidget *makeWidget(QScrollBar *scrollBar)
{
    auto *w = new VeltriWidget;
    w->aeegOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
    w->aeegOutputConfig.channelMap = {{0, QStringLiteral("Left")}, {1, QStringLiteral("Right")}};
    w->heartRateOutputConfig.samplesPerSecond = Rational::Rational<int>(2, 1);
    w->heartRateOutputConfig.channelMap = {{0, QStringLiteral("BPM")}};
    w->curveRateRatio = Rational::Rational<int>(1, 1);
    auto *grid = new QGridLayout(w);
    grid->setObjectName(QStringLiteral("plotLayout"));
    auto *side = new QWidget(w);
    auto *sideLayout = new QVBoxLayout(side);
    for (const char *name : {"legendMainTerm", "continuityLegend", "bgFrequencyLegend", "aEEGLegendAllPlots",
                             "HRLegendAllPlots"}) {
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
    }
    grid->addWidget(side, 0, 1, 7, 1);
    if (w->init() != 0)
        return w;
    w->scrollBar = scrollBar;
    w->initLayout();
    w->installEventFilter(w);
    w->initZoomLevels(zoomLevels());
    w->resize(1400, 1000);
    w->show();
    if (!QTest::qWaitForWindowExposed(w)) {
        std::fprintf(stderr, "the window was not shown: no figures\n");
        std::exit(1);
    }
    w->setTimeRange(kBegin, kBegin + pt::hours(24 * 7));
    w->shareResultMaps();
    w->initMainCursor();
    w->zoomIndex = 21;
    w->rescalePlots(604800);
    return w;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    QScrollBar scrollBar(Qt::Horizontal);
    VeltriWidget *w = makeWidget(&scrollBar);
    // Records spread over five days, a pattern of 60 s every 4.3 s (overlapping, of all five
    // types), a background segment of 10 s every 4.3 s.
    const double every = 5 * 86400.0 / count;
    dorvikMarkerMap patterns;
    dorvikBGEEGMap segments;
    const char *types[5] = {"PD", "RDA", "RDA+S", "RTA", "RAA"};
    for (int i = 0; i < count; ++i) {
        const pt::ptime begin = kBegin + pt::milliseconds(int64_t(i * every * 1000));
        s_DorvikMarker m;
        m.markerID = i;
        m.beginTime = begin;
        m.endTime = begin + pt::seconds(60);
        m.ACNSMT1 = 1 + i % 2;
        m.ACNSMT2 = QLatin1String(types[i % 5]);
        m.orientationSide = 2;
        m.orientationArea = 2 + i % 3;
        m.frequency = 1.5f;
        m.amplitude = 40;
        patterns[i] = m;
        s_BGEEGMarker s;
        s.markerID = i;
        s.beginTime = begin;
        s.endTime = begin + pt::seconds(10);
        s.beginSeconds = i * every;
        s.endSeconds = s.beginSeconds + 10;
        s.continuityIndex = 1 + i % 3;
        s.voltageBurst = 40;
        s.voltageIBI = 10;
        s.Tburst = 1;
        s.Tibi = 1;
        s.freqDeltaPerc = 40;
        s.freqThetaPerc = 30;
        s.freqAlphaPerc = 20;
        s.freqBetaPerc = 10;
        segments[i] = s;
    }
    w->receivePatternMarkers(patterns);
    w->receiveBGEEGMarkers(segments);
    std::printf("%d patterns and %d background segments over 5 days, 7-day zoom\n", count, count);

    // The mouse walks across the first five days of a canvas, a new point at every move.
    auto walker = [w](PlotBase *plot) {
        return [w, plot, step = 0]() mutable {
            const double x = plot->xOffset + (step++ % 97) * (5 * 86400.0 / 97);
            QTest::mouseMove(plot->canvas(), QPoint(int(plot->timeToCanvasX(x)), plot->canvas()->height() / 3));
        };
    };
    std::multimap<double, int> keys;
    for (int i = 0; i < count; ++i)
        keys.emplace(i * every, i);
    double probe = 0;
    volatile int found = 0;
    std::vector<BenchTiming::Case> cases = {
        {"hover move over the patterns", walker(w->mainTermPlot)},
        {"hover move over the background segments", walker(w->continuityPlot)},
        {"anchor: one lower_bound on the same keys", [&] {
             probe += 4321.7;
             if (probe > 5 * 86400.0)
                 probe -= 5 * 86400.0;
             found = keys.lower_bound(probe)->second;
         }},
    };
    BenchTiming::runRounds(cases, 7, 50);
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[0], cases[2]);
    // What the moves found: the panel's type after a move over each plot.
    for (PlotBase *plot : std::vector<PlotBase *>{w->mainTermPlot, w->continuityPlot}) {
        walker(plot)();
        std::printf("read-out panel after a move over %s: %s, info type %d\n", plot->metaObject()->className(),
                    w->cursorInfoWidget->isVisible() ? "shown" : "hidden", w->cursorInfoWidget->infoType);
    }
    delete w;
    return 0;
}
