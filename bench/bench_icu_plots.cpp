// The ICU trend window's own plots at the widest zoom (7 days) holding days of results (default
// 5): the seizure probability and the two burden plots filled, two values a second from the
// ICU curve buffer, and the marker strip with 10^3 markers. One case replots them; the anchor
// draws the same points of the three curves as plain polylines into an image of the canvases'
// size with QPainter. Optional argument: the number of days.
#include "BenchTiming.h"
#include "PlotCurveBufferICU.h"
#include "PlotMarkers.h"
#include "PlotSeizuresICU.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>
#include <random>

namespace pt = boost::posix_time;

namespace {

const pt::ptime kBegin = pt::time_from_string("2024-03-05 10:17:42");
const double kSevenDays = 7 * 86400.0;

struct ICUPlots
{
    QWidget window;
    PlotCurveBufferICU buffer;
    std::map<int, s_SeizureMarker> markers;
    PlotMarkers *strip = new PlotMarkers;
    std::vector<PlotSeizuresICU *> seizurePlots{new PlotSeizuresICU, new PlotSeizuresICU, new PlotSeizuresICU};

    explicit ICUPlots(double days)
    {
        auto *layout = new QVBoxLayout(&window);
        strip->init();
        layout->addWidget(strip);
        s_OutputConfig config;
        config.samplesPerSecond = Rational::Rational<int>(2, 1);
        config.channelMap = {{0, QStringLiteral("P")}, {1, QStringLiteral("B10")}, {2, QStringLiteral("B60")}};
        const double thresholds[] = {0.75, 0.9, 0.18};
        for (int i = 0; i < 3; ++i) {
            PlotSeizuresICU *plot = seizurePlots[size_t(i)];
            plot->init();
            plot->regionIndex = i;
            plot->threshold = thresholds[i];
            plot->setColor(i == 0 ? QColor(255, 232, 115) : QColor(255, 157, 115));
            plot->outputConfig = config;
            plot->initializeYAxis();
            layout->addWidget(plot);
        }
        for (PlotBase *plot : all()) {
            plot->patientBegin = kBegin;
            plot->patientEnd = kBegin + pt::seconds(long(days * 86400));
            plot->initializeXAxis();
        }
        for (PlotSeizuresICU *plot : seizurePlots)
            plot->updateProcessedShape();
        window.resize(1600, 700);
        window.show();
        QApplication::processEvents();

        buffer.rowCount = 3;
        buffer.referenceRate = Rational::Rational<int>(256, 1);
        buffer.outputConfig = config;
        buffer.beginX = seizurePlots[0]->xOffset;
        buffer.init();
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0, 1);
        const int seconds = int(days * 86400);
        // Blocks of 10 minutes, as the polls deliver them; a seizure now and then.
        for (int block = 0; block < seconds / 600; ++block) {
            ublas_matrix_dc values{1200, 3};
            const bool seizure = block % 13 == 0;
            for (size_t i = 0; i < 1200; ++i) {
                values(i, 0) = seizure ? 0.8 + 0.2 * unit(random) : 0.2 * unit(random);
                values(i, 1) = seizure ? 0.5 : 0.02 * unit(random);
                values(i, 2) = seizure ? 0.1 : 0.01 * unit(random);
            }
            buffer.insertData(values, block * 1200);
        }
        for (PlotSeizuresICU *plot : seizurePlots)
            plot->updateCurve(buffer.rows, buffer.timeData, buffer.fillLevel);
        for (int i = 0; i < 1000; ++i) {
            s_SeizureMarker m;
            m.markerID = i;
            m.beginTime = kBegin + pt::seconds(long(unit(random) * seconds));
            m.endTime = m.beginTime + pt::seconds(60);
            m.markerType = i % 2 ? QStringLiteral("Seizure AC") : QStringLiteral("Seizure ESE");
            m.color = i % 2 ? QColor(255, 232, 115) : QColor(255, 157, 115);
            markers[i] = m;
        }
        strip->markers = &markers;
        strip->slot_updateTypeFilter({QStringLiteral("All types")});
        strip->updateSeizurePlotMarkerItems(markers);
        for (PlotBase *plot : all())
            plot->setAxisScale(QwtPlot::xBottom, plot->xOffset, plot->xOffset + kSevenDays, 129600);
        replotAll();
    }

    std::vector<PlotBase *> all() const
    {
        std::vector<PlotBase *> plots{strip};
        plots.insert(plots.end(), seizurePlots.begin(), seizurePlots.end());
        return plots;
    }

    void replotAll()
    {
        for (PlotBase *plot : all())
            plot->replot();
        QApplication::processEvents();
    }

    // The anchor: every point of the three curves as one polyline each, into images of the
    // canvases' size, through the plots' own scale maps.
    void drawPolylines()
    {
        for (PlotSeizuresICU *plot : seizurePlots) {
            QImage image(plot->canvas()->size(), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
            const QwtScaleMap yMap = plot->canvasMap(QwtPlot::yLeft);
            QPolygonF line(buffer.fillLevel);
            const double *values = buffer.rows[size_t(plot->regionIndex)];
            for (int i = 0; i < buffer.fillLevel; ++i)
                line[i] = QPointF(xMap.transform(buffer.timeData[i]), yMap.transform(values[i]));
            painter.drawPolyline(line);
        }
    }
};

}  // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double days = argc > 1 ? std::atof(argv[1]) : 5.0;
    ICUPlots plots(days);
    std::printf("%.1f days at the 7-day zoom: %d values per curve, %zu markers\n", days, plots.buffer.fillLevel,
                plots.markers.size());
    std::vector<BenchTiming::Case> cases;
    cases.push_back({"replot: three filled seizure plots and the strip", [&] { plots.replotAll(); }, 0, {}});
    cases.push_back({"anchor: the three curves as QPainter polylines", [&] { plots.drawPolylines(); }, 0, {}});
    BenchTiming::runRounds(cases, 5, 4);
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[0], cases[1]);
    return 0;
}
