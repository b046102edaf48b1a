// The trend window's plots at the widest zoom (7 days) holding 5 days of results: aEEG (two
// channels) and heart rate a value per half second, background segments of 10 s in the
// burst-suppression and background-frequency plots, 10^4 patterns in the main-term and frequency
// plots, 10^3 seizures in the strip, and the time line. One case replots all of them; the anchor
// replots the same plots empty. Optional argument: the number of days of results (default 5).
#include "BenchTiming.h"
#include "PlotBGFrequency.h"
#include "PlotContinuity.h"
#include "PlotCurveBuffer.h"
#include "PlotPatterns.h"
#include "PlotSeizures.h"
#include "PlotTimeLine.h"
#include "PlotTimeSeries.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace pt = boost::posix_time;

namespace {

// Origin of the time axis: each plot's patientBegin and the start of every marker below are
// counted from this moment.
const pt::ptime kBegin = pt::time_from_string("2024-03-05 10:17:42");
const double kSevenDays = 7 * 86400.0;

// One complete set of plots with its own data. main builds two, one filled and one with zero days,
// so both replot the same widgets at the same size and zoom and differ only in content. Adding the
// plots to the layout makes them children of the window, which deletes them; the maps and buffers
// belong to this struct and the plots only point at the maps.
struct TrendPlots
{
    QWidget window;
    dorvikMarkerMap patterns;
    dorvikBGEEGMap segments;
    dorvikSeizureMap seizures;
    PlotCurveBuffer aeegBuffer;
    PlotCurveBuffer hrBuffer;
    // The plots in a fixed order that main's names array repeats entry for entry; a plot added or
    // moved here must be added or moved there too.
    std::vector<PlotBase *> plots;
    PlotSeizures *strip = new PlotSeizures;
    PlotMainTerm *mainTerm = new PlotMainTerm;
    PlotFrequency *frequency = new PlotFrequency;
    PlotAEEGLR *aeegLeft = new PlotAEEGLR;
    PlotAEEGLR *aeegRight = new PlotAEEGLR;
    PlotBGFrequency *bands = new PlotBGFrequency;
    PlotContinuity *continuity = new PlotContinuity;
    PlotHeartRate *heartRate = new PlotHeartRate;
    PlotTimeLine *timeLine = new PlotTimeLine;

    // Builds in a fixed order: configurations and axes first, then the window is shown, then the
    // buffers are set up and filled, and last the curves and the visible range are set. With days
    // at 0 the plots stay empty.
    explicit TrendPlots(double days)
    {
        auto *layout = new QVBoxLayout(&window);
        plots = {strip, mainTerm, frequency, aeegLeft, aeegRight, bands, continuity, heartRate, timeLine};
        s_OutputConfig aeegConfig;
        aeegConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        aeegConfig.channelMap = {{0, QStringLiteral("Left")}, {1, QStringLiteral("Right")}};
        s_OutputConfig hrConfig;
        hrConfig.samplesPerSecond = Rational::Rational<int>(2, 1);
        hrConfig.channelMap = {{0, QStringLiteral("BPM")}};
        for (PlotBase *plot : plots) {
            plot->init();
            layout->addWidget(plot);
        }
        // Both aEEG plots get the same two-row buffer further down; this index makes the right one
        // use the second channel.
        aeegRight->channelIndex = 1;
        for (PlotTimeSeriesBase *plot : std::initializer_list<PlotTimeSeriesBase *>{aeegLeft, aeegRight}) {
            plot->outputConfig = aeegConfig;
            plot->initializeYAxis();
        }
        heartRate->outputConfig = hrConfig;
        heartRate->initializeYAxis();
        // The maps are still empty here. The plots keep pointers to them, so what fill adds later
        // is seen through the same pointers, and one map serves two plots.
        mainTerm->markerMap = frequency->markerMap = &patterns;
        bands->bgeegMap = continuity->bgeegMap = &segments;
        strip->seizureMap = &seizures;
        for (PlotBase *plot : plots) {
            plot->patientBegin = kBegin;
            plot->patientEnd = kBegin + pt::seconds(long(days * 86400));
            plot->initializeXAxis();
        }
        mainTerm->addStartMarkerShape(int(kSevenDays));
        continuity->addStartMarkerShape(int(kSevenDays));
        for (PlotBase *plot : plots)
            plot->addProcessingDelayShape(int(kSevenDays));
        // A fixed size, shown and laid out before any data arrives, so both sets draw at the same
        // dimensions.
        window.resize(1600, 1100);
        window.show();
        QApplication::processEvents();

        // Both buffers end up with two values per second by different routes: aEEG has 1 sample
        // per second with 2 values each, heart rate 2 samples per second with 1 value each.
        initBuffer(aeegBuffer, aeegConfig, 2, 2);
        initBuffer(hrBuffer, hrConfig, 1, 1);
        // Skipping the call is what keeps the anchor empty: the pattern and seizure loops in fill
        // have fixed counts and would add 11000 markers even for zero days.
        if (days > 0)
            fill(days);
        // Has to follow fill, so that fillCount is the final number of values.
        aeegLeft->setCurveData(aeegBuffer.rows, aeegBuffer.timeData, aeegBuffer.fillCount);
        aeegRight->setCurveData(aeegBuffer.rows, aeegBuffer.timeData, aeegBuffer.fillCount);
        heartRate->setCurveData(hrBuffer.rows, hrBuffer.timeData, hrBuffer.fillCount);
        for (PlotBase *plot : plots) {
            // Both horizontal axes get the same 7 days, with a major step of 129600 s, or 36 h.
            // Five days of results leave the last two days blank; results beyond the seventh day
            // would lie outside the view.
            plot->setAxisScale(QwtPlot::xBottom, plot->xOffset, plot->xOffset + kSevenDays, 129600);
            plot->setAxisScale(QwtPlot::xTop, plot->xOffset, plot->xOffset + kSevenDays, 129600);
        }
        replotAll();
    }

    // The start of both buffers comes from aeegLeft's offset, which can stand for heart rate too
    // because all plots were given the same patientBegin. The fields are set before init is
    // called.
    void initBuffer(PlotCurveBuffer &buffer, const s_OutputConfig &config, int rows, int perSample)
    {
        buffer.rowCount = rows;
        buffer.valuesPerSample = perSample;
        buffer.stepRatio = Rational::Rational<int>(1, 1);
        buffer.outputConfig = config;
        buffer.startX = aeegLeft->xOffset;
        buffer.init();
    }

    void fill(double days)
    {
        // The fixed seed repeats the same data from run to run. All loops draw from this one
        // generator, so an extra draw in one of them changes everything generated after it.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0, 1);
        // Integer division drops an incomplete block: 0.1 days is 8640 s, which gives 14 blocks of
        // curve data (8400 s) but 864 segments. Five days give 720 blocks, or 864000 values per
        // channel.
        const int seconds = int(days * 86400);
        // aEEG and heart rate in blocks of 10 minutes, as the polls deliver them.
        for (int block = 0; block < seconds / 600; ++block) {
            s_AEEGMarker a;
            // Counts values, not seconds: block 3 starts at index 3600, which is 1800 s after the
            // beginning.
            a.timeIdx = block * 1200;
            a.result = ublas_matrix_dc(1200, 2);
            for (size_t i = 0; i < 1200; ++i) {
                // Even rows lie between 8 and 10 and odd rows between 16 and 18, so each second
                // holds a low and a high value, as two values per sample require.
                a.result(i, 0) = 8 + (i % 2) * 8 + 2 * unit(random);
                a.result(i, 1) = 9 + (i % 2) * 8 + 2 * unit(random);
            }
            std::map<int, s_AEEGMarker> aeeg{{a.timeIdx, a}};
            aeegBuffer.insertData(aeeg);
            s_heartRateResults h;
            h.timeIdx = block * 1200;
            h.heartRateResult = ublas_matrix_dc(1200, 1);
            for (size_t i = 0; i < 1200; ++i)
                h.heartRateResult(i, 0) = 70 + 40 * unit(random);
            std::map<int, s_heartRateResults> hr{{h.timeIdx, h}};
            hrBuffer.insertData(hr);
        }
        for (int i = 0; i < seconds / 10; ++i) {
            s_BGEEGMarker s;
            s.markerID = i;
            s.beginTime = kBegin + pt::seconds(10 * i);
            s.endTime = s.beginTime + pt::seconds(10);
            s.voltageIBI = float(5 + 10 * unit(random));
            s.voltageBurst = 20;
            s.Tibi = float(1 + 3 * unit(random));
            s.Tburst = 1;
            // Segments 0, 7, 14 and so on differ from their neighbours, so the plot does not get
            // one uniform run.
            s.continuityIndex = i % 7 == 0 ? 3 : 1;
            s.suppressionFlag = true;
            s.freqDeltaPerc = 40;
            s.freqThetaPerc = 30;
            s.freqAlphaPerc = 20;
            s.freqBetaPerc = 10;
            // The delta index changes with every segment, the theta index with every third:
            // segment 7 gets 2 and 2, segment 8 gets 3 and 2.
            s.ampDeltaIndex = short(i % 5);
            s.ampThetaIndex = short((i / 3) % 5);
            s.ampAlphaIndex = 1;
            s.ampBetaIndex = 0;
            segments[i] = s;
        }
        continuity->updatePlotMarkerItems(segments);
        bands->updatePlotMarkerItems(segments);
        static const char *const types[] = {"PD", "RDA", "RDA+S", "RTA", "RAA"};
        for (int i = 0; i < 10000; ++i) {
            s_DorvikMarker m;
            // Starts are random, so the map's order by number is not an order in time, and
            // patterns may overlap. Lengths run from 10 to 59 s, so a late one can end after
            // patientEnd.
            m.beginTime = kBegin + pt::seconds(long(unit(random) * seconds));
            m.endTime = m.beginTime + pt::seconds(10 + long(50 * unit(random)));
            m.ACNSMT1 = 1 + i % 2;
            m.orientationSide = 2 + i % 2;
            m.orientationArea = 2 + i % 4;
            m.ACNSMT2 = QLatin1String(types[i % 5]);
            m.frequency = float(0.5 + 3 * unit(random));
            patterns[i] = m;
        }
        mainTerm->updatePlotMarkerItems(patterns);
        frequency->updatePlotMarkerItems(patterns);
        strip->slot_updateTypeFilter({QStringLiteral("All types")});
        for (int i = 0; i < 1000; ++i) {
            s_SeizureMarker m;
            m.markerID = i;
            m.beginTime = kBegin + pt::seconds(long(unit(random) * seconds));
            m.endTime = m.beginTime + pt::seconds(60);
            m.markerType = QStringLiteral("Seizure-rhythmic");
            m.color = QColor(200, 30, 30);
            seizures[i] = m;
        }
        strip->updateSeizurePlotMarkerItems(seizures);
    }

    // Processing the events inside the call puts the paint events that the replots post into the
    // measured time.
    void replotAll()
    {
        for (PlotBase *plot : plots)
            plot->replot();
        QApplication::processEvents();
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // Must be set before QApplication is constructed, which picks the platform then. It replaces
    // any value from the environment, so no display is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atof returns 0 for text that is not a number, which makes the full set as empty as the
    // anchor.
    const double days = argc > 1 ? std::atof(argv[1]) : 5.0;
    TrendPlots full(days);
    TrendPlots empty(0);
    std::printf("%.1f days: %zu aEEG values per channel, %zu heart-rate values, %zu background segments, "
                "%zu patterns, %zu seizures\n",
                days, size_t(full.aeegBuffer.fillCount), size_t(full.hrBuffer.fillCount), full.segments.size(),
                full.patterns.size(), full.seizures.size());
    // Where the time goes: each plot replotted alone, once warm.
    const char *const names[] = {"seizure strip", "main term", "frequency", "aEEG left", "aEEG right",
                                 "background frequency", "burst suppression", "heart rate", "time line"};
    // On a loaded machine the thread's processor time shows the cost better than the wall clock.
    auto cpuSeconds = [] {
        // Counts the processor time of the calling thread alone; work done in other threads shows
        // only in the wall clock.
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    double cpuTotal = 0;
    for (size_t i = 0; i < full.plots.size(); ++i) {
        full.plots[i]->replot();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        full.plots[i]->replot();
        QApplication::processEvents();
        const double cpu = cpuSeconds() - cpuStart;
        cpuTotal += cpu;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("  %-24s %9.3f ms (processor %.3f ms)\n", names[i], took.count() * 1e3, cpu * 1e3);
    }
    // The empty string fills the wall-clock column with nine blanks, so the processor total lines
    // up with the rows above.
    std::printf("  %-24s %9s    (processor %.3f ms)\n", "all plots", "", cpuTotal * 1e3);
    std::vector<BenchTiming::Case> cases = {
        {"replot of all plots, 7-day zoom, results", [&] { full.replotAll(); }},
        {"anchor: the same plots replotted empty", [&] { empty.replotAll(); }},
    };
    BenchTiming::runRounds(cases, 5, 1);
    BenchTiming::report(cases);
    // Sets the cost of the results against the cost of drawing the bare plots.
    BenchTiming::ratio(cases[0], cases[1]);
    return 0;
}
