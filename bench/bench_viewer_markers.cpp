// Markers on the EEG canvas: the search for the curve nearest to the pointer that runs on every
// mouse move (256 curves of 4,000 points; by x in each curve's sorted samples), beside Qwt's
// search over every point of every curve; and the markers of one page taken from a recording
// of 100,000 markers (the page's markers found and their rectangles built on the canvas). The
// anchor of the run is memcpy of the 256 x 4,000 sample block.
// Targets: nearest-curve search < 2 ms; markers of a page < 10 ms. Offscreen platform,
// 1500 x 900 pixel canvas.
#include "BenchTiming.h"
#include "EEGPlot.h"
#include "EncryptedJsonSettings.h"
#include "PageMarkerSource.h"
#include "SettingsPaths.h"

#include <QApplication>
#include <QTemporaryDir>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace pt = boost::posix_time;

int main(int argc, char **argv)
{
    // The platform plugin is chosen when the QApplication is built, so this must be set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Settings paths follow these variables. They point into the temporary folder before the
    // calibration is written, which keeps the user's own settings out of the run.
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/user")).toUtf8());
    qputenv("XDG_DATA_DIRS", (home.path() + QStringLiteral("/machine")).toUtf8());
    QApplication app(argc, argv);
    registerProviderMetaTypes();
    {
        // Stored before the plot is made, with a fixed 40 dots per cm both ways, so that 1500
        // pixels stand for 37.5 cm on whatever machine this runs. The block ends the settings
        // object once it is synced.
        EncryptedJsonSettings calibration(machineSettingsFilePath(QStringLiteral("ScreenCalibration")));
        calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_X"), QStringLiteral("40"));
        calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_Y"), QStringLiteral("40"));
        calibration.sync();
    }
    const int channels = 256;
    const int points = 4000;
    const pt::ptime begin = pt::time_from_string("2023-05-17 10:20:30");

    EEGPlot plot(nullptr, 1920, 0);
    plot.init();
    // Room for more than the 256 channels used, set before the channel setup is handed over.
    plot.maxChannelAllocation = 260;
    // At 256 Hz the 4000 points of a curve span 15.625 s.
    plot.samplingRate = 256.0;
    plot.recordingBegin = begin;
    plot.recordingEnd = begin + pt::hours(24);
    plot.resize(1500, 900);
    plot.show();
    s_channelSetup setup;
    s_channelGroup group;
    group.groupText = QStringLiteral("EEG");
    for (int c = 0; c < channels; ++c)
        group.channelLabels.push_back(QStringLiteral("E%1").arg(c + 1));
    setup.channelGroups.push_back(group);
    plot.setChannelSetup(setup);
    // Rows are samples and columns are channels, in the order of the labels above.
    ublas_matrix_fc block(points, channels);
    for (int c = 0; c < channels; ++c)
        for (int r = 0; r < points; ++r)
            block(r, c) = static_cast<float>(30.0 * std::sin(0.07 * r + 0.3 * c) + 8.0 * std::sin(0.9 * r + c));
    plot.setInitialData(block, begin);
    plot.refreshAfterData();
    // Pending show and layout events are handled first, because the pointer positions below are
    // drawn from the canvas's width and height.
    QApplication::processEvents();

    // A fixed seed gives the same pointer positions and markers on each run of the same build.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> across(0.0, plot.canvas()->width() - 1);
    std::uniform_real_distribution<double> down(0.0, plot.canvas()->height() - 1);
    std::vector<QPointF> pixels;
    // Positions are drawn beforehand to keep the random generator out of the timings.
    for (int i = 0; i < 64; ++i)
        pixels.emplace_back(across(random), down(random));
    // Shared by the three pointer cases: each call takes the next position, and after the 64th it
    // starts again at the first.
    size_t next = 0;

    // 100,000 markers over 24 hours, some of them long; the page is 10 s somewhere in between.
    PageMarkerSource store;
    std::uniform_real_distribution<double> when(0.0, 24 * 3600.0);
    std::uniform_real_distribution<double> length(0.0, 3.0);
    // Every thousandth marker lasts 600 s, which makes 100 long ones; the others stay under 3 s. A
    // long marker can begin minutes before a page and still reach into it, so begin times alone do
    // not settle what a page holds.
    for (int i = 0; i < 100000; ++i) {
        s_marker m;
        m.markerType = QStringLiteral("Spike");
        // Seconds become whole microseconds, so 1.5 s is stored as 1500000.
        m.beginTime = begin + pt::microseconds(static_cast<qint64>(when(random) * 1e6));
        m.duration = i % 1000 == 0 ? 600.0 : length(random);
        m.endTime = m.beginTime + pt::microseconds(static_cast<qint64>(m.duration * 1e6));
        store.insert(m);
    }
    const pt::ptime pageBegin = plot.pageBegin;
    const pt::ptime pageEnd = plot.pageEndTime();
    // Twelve markers half a second apart: the last begins 5.5 s into the page and ends at 5.8 s.
    // They bring the number inserted to 100,012.
    for (int i = 0; i < 12; ++i) {  // a page that holds markers
        s_marker m;
        m.markerType = QStringLiteral("Spike");
        m.beginTime = pageBegin + pt::milliseconds(500 * i);
        m.duration = 0.3;
        m.endTime = m.beginTime + pt::milliseconds(300);
        store.insert(m);
    }
    // Set by the "found" case and printed after the rounds, when it holds that case's last result.
    size_t pageMarkers = 0;

    // 1,024,000 floats, or 4.096 MB, the same size as the plot's block.
    std::vector<float> source(static_cast<size_t>(channels) * points, 1.0f);
    std::vector<float> target(source.size());
    // The ratios at the end pick cases 0, 1 and 5 by index, so a case added in between shifts
    // them.
    std::vector<BenchTiming::Case> cases{
        {"memcpy of the 256 x 4,000 sample block", [&]() {
             std::memcpy(target.data(), source.data(), source.size() * sizeof(float));
         }, source.size() * sizeof(float) / 1e6},
        {"nearest curve to the pointer, search by x", [&]() {
             int index = 0, groupIndex = 0;
             double distance = 0;
             plot.nearestCurve(pixels[next++ % pixels.size()], index, groupIndex, distance);
         }},
        {"mouse move: nearest curve and legend signals", [&]() {
             const QPointF p = pixels[next++ % pixels.size()];
             // The slot takes plot coordinates, so the pixel is turned back into time and value
             // through the axis maps.
             plot.slot_pointInPlotSelected(QPointF(plot.canvasMap(QwtPlot::xBottom).invTransform(p.x()),
                                                   plot.canvasMap(QwtPlot::yLeft).invTransform(p.y())));
         }},
        {"same search over every point (QwtPlotCurve::closestPoint)", [&]() {
             const QPoint p = pixels[next++ % pixels.size()].toPoint();
             double best = 1e300;
             for (auto &g : plot.curves)
                 for (EEGCurve *curve : g) {
                     double d = 0;
                     // closestPoint gives -1 for a curve without points, which is then passed
                     // over; otherwise d is the distance in pixels.
                     if (curve->closestPoint(p, &d) >= 0 && d < best)
                         best = d;
                 }
         }},
        {"markers of a page from 100,000: found", [&]() {
             pageMarkers = store.markersOfRange(pageBegin, pageEnd).size();
         }},
        {"markers of a page from 100,000: found and drawn", [&]() {
             // Searches again rather than reusing the case above, so its time includes both
             // finding and drawing.
             plot.slot_plotMarkerUpdate(store.markersOfRange(pageBegin, pageEnd));
         }},
    };
    BenchTiming::runRounds(cases, 9, 5);
    // Printed only after the rounds, since pageMarkers is still 0 before them. The plotted points
    // show whether the whole block was on the canvas.
    std::printf("canvas %d x %d px, %d curves of %d points; page of %zu markers among %zu\n", plot.canvas()->width(),
                plot.canvas()->height(), channels, plot.plottedPoints(), pageMarkers, store.markers().size());
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[1], cases[0]);
    BenchTiming::ratio(cases[5], cases[0]);
    return 0;
}
