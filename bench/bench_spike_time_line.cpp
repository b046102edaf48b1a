// The spike review's time line holding 50,000 spikes of one day in 19 rows, read from an
// embedded Firebird file as the review window reads them (run, parameter block and montage of the
// database, spikes stored by plain prepared inserts). Cases: a zoom step between the 12-hour and
// the 24-hour view (every spike in view) and a scroll by one page at the 3-hour view, each until
// the canvas is painted again. Target: under 100 ms each. Anchor of the same run: a QwtPlot of
// the same size replotting one curve of 50,000 points.
#include "BenchDatabases.h"
#include "BenchTiming.h"
#include "PluginDBManager.h"
#include "TimeLine.h"

#include <qwt_plot_curve.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace {

using boost::posix_time::ptime;
constexpr int kSpikes = 50000;
// Seconds in the one day that the recording lasts. Spike times, the anchor's x axis and the
// recording's end are all derived from it.
constexpr int kDay = 86400;
// The order matters: the position i in this list becomes the clusterIdx, and i + 1 the clusterID
// that the spikes refer to. The montage chains in fill() spell the same 19 names out again, so a
// changed label has to be changed there too.
const char *const kLabels[] = {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T7", "C3", "Cz",
                               "C4",  "T8",  "P7", "P3", "Pz", "P4", "P8", "O1", "O2"};
constexpr int kElectrodes = int(sizeof(kLabels) / sizeof(kLabels[0]));
// The same instant is passed to initSession in fill() as text, so the two must be changed
// together.
const ptime kBegin = boost::posix_time::time_from_string("2026-03-01 10:17:42");

// A run with its parameter block, a montage of two chains and the spikes; the run's identity.
int fill(const DBConnectionArgs &args)
{
    // The database with the system's layout, made by the program that makes it.
    QProcess creator;
    creator.start(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"),
                  {QStringLiteral("createsilent"), QStringLiteral("firebird"), args.hostOrFolder, args.databaseName});
    // waitForFinished also returns false when the program cannot be started, so a missing creator
    // ends here as well as one that fails or takes longer than two minutes.
    if (!creator.waitForFinished(120000) || creator.exitCode() != 0) {
        std::fprintf(stderr, "database not created\n");
        return -1;
    }
    BenchDatabases::Filler filler(args);
    if (!filler.isOpen())
        return -1;
    // The && keeps the order: the session row names patient 3, so it is written only once that
    // patient is in. Session 17 is the one initSession is given below.
    bool ok = filler.batch(QStringLiteral("patients"), {QStringLiteral("patientID")}, 1,
                           [](int) { return QList<QVariant>{3}; }) &&
              filler.batch(QStringLiteral("sessions"), {QStringLiteral("sessionID"), QStringLiteral("patientID")}, 1,
                           [](int) { return QList<QVariant>{17, 3}; });
    PluginDBManager manager;
    int run = -1;
    if (ok && manager.connectToDB(args, 45)) {
        ptime begin, end;
        ProcessedRangeMap ranges;
        bool created = false, calculating = false;
        int rangeID = -1;
        QString version;
        QString block = QStringLiteral("<ParameterBlock>");
        for (const char *label : kLabels)
            block += QStringLiteral("<Electrodes4Clusters Name=\"%1\"/>").arg(QLatin1String(label));
        block += QStringLiteral("</ParameterBlock>");
        // initSession fills in run, and storeParameterBlock needs it; the && guarantees that order
        // and skips the second call if the first fails.
        ok = manager.initSession(QStringLiteral("17"), QStringLiteral("Gorvane"), QStringLiteral("2026-03-01T10:17:42"),
                                 QString(), begin, end, ranges, created, calculating, run, rangeID, version) &&
             manager.storeParameterBlock(block, run);
    } else {
        ok = false;
    }
    const QStringList clusterColumns{QStringLiteral("clusterID"), QStringLiteral("sessionWorkUpID"),
                                     QStringLiteral("clusterIdx"), QStringLiteral("clusterLabel"),
                                     QStringLiteral("clusterType"), QStringLiteral("isEnabled")};
    // run is captured by value here, after initSession has set it. If the session could not be
    // made, ok is already false and no row with run = -1 is written.
    ok = ok && filler.batch(QStringLiteral("KalvoClusters"), clusterColumns, kElectrodes, [run](int i) {
        return QList<QVariant>{i + 1, run, i, QLatin1String(kLabels[i]), QStringLiteral("spike"), 1};
    });
    // A fixed seed gives the same spikes in every run of the same build, so figures can be
    // compared. Times end below 86399 s, so a spike's end, 0.3 s later, still lies within the day.
    std::mt19937 random(4405);
    std::uniform_real_distribution<double> when(0.0, kDay - 1.0);
    std::vector<double> times(kSpikes);
    for (double &t : times)
        t = when(random);
    const QStringList spikeColumns{QStringLiteral("kalvoResultID"), QStringLiteral("sessionWorkUpID"),
                                   QStringLiteral("markerID"),      QStringLiteral("spikeType"),
                                   QStringLiteral("clusterID"),     QStringLiteral("beginTime"),
                                   QStringLiteral("endTime"),       QStringLiteral("isEnabled")};
    ok = ok && filler.batch(QStringLiteral("KalvoMarkers"), spikeColumns, kSpikes, [&](int i) {
        // Spikes are dealt out to the clusters in turn: i = 18 gets cluster 19 and i = 19 gets
        // cluster 1 again. Every third is a polySpike, and every 17th, starting with i = 0, is
        // stored with isEnabled 0, which makes 2,942 of the 50,000.
        return QList<QVariant>{i + 1, run, i + 1, i % 3 ? QStringLiteral("singleSpike") : QStringLiteral("polySpike"),
                               i % kElectrodes + 1, times[size_t(i)], times[size_t(i)] + 0.3, i % 17 ? 1 : 0};
    });
    const QStringList chainColumns{QStringLiteral("montageChainID"), QStringLiteral("montageID"),
                                   QStringLiteral("montageChainOrder"), QStringLiteral("montageChainDeleted"),
                                   QStringLiteral("montageChainElectrodes"), QStringLiteral("montageChainColor")};
    // The two chains hold 10 and 9 electrodes, together each label of kLabels once. Both carry
    // montageID 9001, the montage that main() selects.
    ok = ok && filler.batch(QStringLiteral("montageChains"), chainColumns, 2, [](int i) {
        return QList<QVariant>{9001 + i, 9001, i, 0,
                               i == 0 ? QStringLiteral("Fp1,F7,T7,P7,O1,F3,C3,P3,Fz,Cz")
                                      : QStringLiteral("Fp2,F8,T8,P8,O2,F4,C4,P4,Pz"),
                               i == 0 ? QStringLiteral("0,0,255") : QStringLiteral("255,0,0")};
    });
    if (!ok) {
        filler.reportFailure();
        return -1;
    }
    return run;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Declared first and so destroyed last: the folder is removed only after the widgets and the
    // application object are gone.
    QTemporaryDir scratch;
    BenchDatabases::useScratchFolders(scratch);
    // A FIREBIRD already set by the caller wins over the application's own folder.
    if (qEnvironmentVariableIsEmpty("FIREBIRD"))
        qputenv("FIREBIRD", QUORVEX_APP_DIR "/firebird");
    QApplication app(argc, argv);
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    const DBConnectionArgs args = BenchDatabases::firebirdFile(scratch, "results.FDB");
    const int run = fill(args);
    if (run < 0)
        return 1;

    TimeLine line;
    line.resize(1400, 420);
    line.recordingBegin = kBegin;
    line.recordingEnd = kBegin + boost::posix_time::seconds(kDay);
    line.dbConnectionArgs = args;
    // The same number that fill() passes to connectToDB.
    line.connectionBaseName = QStringLiteral("45");
    line.sessionWorkUpID = run;
    if (!line.init())
        return 1;
    // Seconds: 5 and 20 minutes, then 1, 3, 12 and 24 hours. The cases below use the positions in
    // this array as zoom levels (3 is the 3-hour view, 4 and 5 the 12- and 24-hour views), so
    // inserting a width shifts them.
    const int widths[] = {300, 1200, 3600, 10800, 43200, 86400};
    const int steps[] = {60, 300, 600, 1800, 7200, 14400};
    for (int level = 0; level < 6; ++level) {
        line.zoomWidths[level] = widths[level];
        line.magnifier->stepByWidth[widths[level]] = steps[level];
    }
    line.show();
    line.slot_updateCurrentMontage(9001, QStringLiteral("Bench"));
    line.slot_updateReviewBegin(kBegin + boost::posix_time::hours(2));
    line.slot_updateReviewEnd(kBegin + boost::posix_time::hours(5));
    // Lets the pending show and paint events run before the markers are counted and anything is
    // timed.
    QApplication::processEvents();
    std::size_t drawn = 0;
    // Counts the markers that have a shape, so that the printed line shows how many of the loaded
    // spikes were really drawn.
    for (const auto &entry : line.markers)
        drawn += entry.second.shape ? 1 : 0;

    QwtPlot anchor;
    anchor.resize(line.size());
    auto *curve = new QwtPlotCurve;
    std::vector<double> xs(kSpikes), ys(kSpikes);
    std::mt19937 random(4406);
    std::uniform_real_distribution<double> level(0.0, 19.0);
    for (int i = 0; i < kSpikes; ++i) {
        // Evenly spaced, one point every 1.728 s, so x rises steadily across the whole day.
        xs[size_t(i)] = double(i) * kDay / kSpikes;
        ys[size_t(i)] = level(random);
    }
    curve->setSamples(xs.data(), ys.data(), kSpikes);
    // The plot owns the curve from here on and deletes it with itself.
    curve->attach(&anchor);
    anchor.setAxisScale(QwtPlot::xBottom, 0.0, kDay);
    anchor.setAxisScale(QwtPlot::yLeft, 0.0, 19.0);
    anchor.show();
    QApplication::processEvents();

    // Kept outside the cases and captured by reference, so each call continues from the state the
    // previous one left.
    bool wide = false, forward = true;
    std::vector<BenchTiming::Case> cases{
        {"zoom 12 h <-> 24 h, all 50,000 spikes in view, painted",
         [&] {
             wide = !wide;
             line.zoomLevel = wide ? 5 : 4;
             line.magnifier->anchorFraction = 0.5;
             line.magnifier->rescale(widths[line.zoomLevel]);
             line.updateVisibleRange();
             // repaint() paints before it returns, where update() would only queue the paint and
             // leave it out of the measured call.
             line.canvas()->repaint();
         },
         0,
         {}},
        {"scroll one page at the 3 h view, painted",
         [&] {
             // The zoom case leaves level 4 or 5 behind. The first scroll after it therefore also
             // goes back to the 3-hour view, 8 hours into the day; later calls only scroll.
             if (line.zoomLevel != 3) {
                 line.zoomLevel = 3;
                 line.magnifier->rescale(widths[3]);
                 line.panner->step = steps[3];
                 line.scrollToTime(kBegin + boost::posix_time::hours(8));
             }
             // Alternating by one page of 10800 s keeps the view moving back and forth instead of
             // running to the end of the recording.
             if (forward)
                 line.scrollForward(10800.0);
             else
                 line.scrollBackward(10800.0);
             forward = !forward;
             line.canvas()->repaint();
         },
         0,
         {}},
        {"anchor: QwtPlot replot of one 50,000-point curve, painted",
         [&] {
             anchor.replot();
             anchor.canvas()->repaint();
         },
         0,
         {}},
    };
    BenchTiming::runRounds(cases, 5, 4);
    std::printf("%zu spikes loaded, %zu drawn, in %zu rows; canvas %dx%d\n", line.markers.size(), drawn,
                line.rowPositions.size(), line.canvas()->width(), line.canvas()->height());
    BenchTiming::report(cases);
    // The indices follow the order of the list above: the zoom, then the scroll, each set against
    // the anchor, which must stay third.
    BenchTiming::ratio(cases[0], cases[2]);
    BenchTiming::ratio(cases[1], cases[2]);
    return 0;
}
