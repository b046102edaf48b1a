// The whole road of a page in the viewer, as a reviewer pages: the real main window (as
// bench_viewer_start starts it) on Micromed recordings of 32, 64 and 256 channels at 256 Hz and
// 2048 Hz (paging_recording.py), with the default filters on (notch 50 Hz, high-pass 0.5 Hz,
// low-pass 70 Hz when the user settings name them; the view's defaults otherwise), the recorded
// montage and the view's down-sampling, each figure from the key to the painted canvas:
//   - turn: a page forward, as the right-arrow key turns it, at a reviewer's pace (one every
//     0.5 s after the page is drawn), pages read ahead; 6 of them, QUORVEX_ROAD_TURNS to set;
//     "late" counts the turns over one display frame;
//   - jump: the scroll bar set to a page far away, which nothing has read (read, scaling,
//     filters with their roll, montage, down-sampling, drawing);
//   - burst: 100 pages 33 ms apart (key repeat), from the last to its page painted;
//   - first: process start to the first page painted;
//   - peak resident memory after the first page and after the paging; with QUORVEX_ROAD_TRACE
//     set, each case's own lines go to the standard error, the peak also after the page of the
//     new length, each turn and each jump (hwm_res, hwm_turn, hwm_jump, in kB), to find the step
//     that raised it.
// Pages of 10 s and 30 s (the x resolution set so that the canvas shows that long). Targets: 256
// channels at 2 kHz, 10-s page: jump under 150 ms, turn within one display frame (17 ms); the 32
// and 64 channel turns not slower than 27 ms; first page of 64 channels under 1 s.
//
// Each case runs in a fresh process of this program with temporary data folders and a database
// made once by the Dorirazedud (as bench_viewer_start does), on a private Xvfb screen of 1920 x
// 1080 through the xcb platform where Xvfb is installed (a canvas of a real screen's width, drawn
// and sent to an X server), offscreen otherwise or when QT_QPA_PLATFORM is set.
#include "EEGPlot.h"
#include "EEGPlotBottomMenu.h"
#include "EEGPlotBuffer.h"
#include "EncryptedJsonSettings.h"
#include "FirebirdEnvironment.h"
#include "MainWindow.h"
#include "ORVViewerApp.h"
#include "PlotTextEngine.h"
#include "Plot.h"
#include "SettingsPaths.h"
#include "BenchScreen.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

// QT_QPA_PLATFORM as the caller gave it (empty: the benchmark chooses).
QByteArray platformAsked;

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The first samples of the first channels as drawn: they differ from page to page.
std::vector<double> fingerprint(EEGPlot *canvas)
{
    std::vector<double> f;
    const EEGPlotBuffer *b = canvas->sampleBuffer();
    if (!b || b->datasizeLength < 8)
        return f;
    for (int c = 0; c < std::min(4, b->datasizeChannels); ++c)
        for (int i = 0; i < 8; ++i)
            f.push_back(b->dataValue(c, i));
    return f;
}

// Paint events of the canvas, seen by an event filter, with the page each one paints: once the
// loop is back, that paint ran.
struct PaintCounter : QObject
{
    explicit PaintCounter(EEGPlot *c) : canvas(c) {}
    EEGPlot *canvas;
    int paints = 0;
    std::vector<double> painted;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            painted = fingerprint(canvas);
        }
        return false;
    }
};

// Runs the event loop until the canvas holds a page other than `before` whose begin is the
// one asked for last and that page has been painted; seconds taken, or -1 after 30 s.
double waitForPage(Plot *view, PaintCounter &paints, const std::vector<double> &before, QElapsedTimer &clock)
{
    EEGPlot *canvas = view->canvasWidget();
    while (clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!view->requestQueue.empty() || view->lastSentParams.beginTime != canvas->pageBegin)
            continue;
        const std::vector<double> shown = fingerprint(canvas);
        if (shown == before)
            continue;
        // The loop may have painted the page already, in the same pass that delivered it (a
        // second paint would only copy the canvas's store again); painted now when it has not
        // (the offscreen platform paints only what is asked for).
        if (paints.painted != shown)
            canvas->canvas()->repaint();
        return clock.nsecsElapsed() / 1e9;
    }
    return -1;
}

void say(const char *what, double value)
{
    std::printf("%s %.6f\n", what, value);
    std::fflush(stdout);
}

// The viewer's own start names the installation's embedded engine before anything opens a
// database; the child of the benchmark does the same from its place beside the modules.
bool useInstallationEngine()
{
    QString problem;
    if (FirebirdEnvironment::useInstallationEngine(QCoreApplication::applicationDirPath(), problem))
        return true;
    std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
    return false;
}

int runCase(const QString &pageSeconds, qint64 startedMs)
{
    if (!useInstallationEngine())
        return 5;
    registerViewerMetaTypes();
    ORVViewerApp::writeViewerUserDefaults();
    ORVViewerApp::writeCommonConfigDefaults();
    auto *window = new MainWindow(settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")));
    if (!window->init())
        return 2;
    window->resize(1920, 1080);
    window->show();
    window->showInitProgressDialog();
    QElapsedTimer waited;
    waited.start();
    Plot *view = nullptr;
    while (waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        view = window->mainPlot;
        if (!view || !view->isVisible())
            continue;
        EEGPlot *canvas = view->canvasWidget();
        if (canvas->curvesInitialised && !view->requestInFlight && view->requestQueue.empty()
            && view->lastSentParams.isDataRequest && canvas->blockSamples > 0)
            break;
    }
    if (!view || !view->canvasWidget()->curvesInitialised)
        return 4;
    EEGPlot *canvas = view->canvasWidget();
    // Painted as the screen shows it (a grab would draw the whole canvas, screens taller than
    // the scroll area, into a picture of its own).
    canvas->canvas()->repaint();
    say("first", (QDateTime::currentMSecsSinceEpoch() - startedMs) / 1e3);
    say("rss_open", peakKb());

    PaintCounter paints(canvas);
    canvas->canvas()->installEventFilter(&paints);
    // The x resolution that makes the canvas show the page length asked for.
    const double spc = pageSeconds.toDouble() * canvas->dotsPerCmX / canvas->canvas()->width();
    QElapsedTimer clock;
    clock.start();
    std::vector<double> before = fingerprint(canvas);
    view->plotBottomMenu->slot_xResolutionChanged(QString::number(spc));
    waitForPage(view, paints, before, clock);
    QTest::qWait(1500);
    say("page_s", canvas->pageDurationSeconds());
    say("hwm_res", peakKb());
    say("points", canvas->sampleBuffer()->datasizeLength);

    // What the right-arrow key does in the main window (the offscreen platform has no key focus).
    const auto key = [&]() { view->pageForward(); };
    // QUORVEX_ROAD_TURNS turns (6 unless set), at most as many as the recording has pages after
    // the first.
    QScrollBar *bar = view->pageScrollBar();
    const int turnsAsked = qEnvironmentVariableIntValue("QUORVEX_ROAD_TURNS");
    const int turns = std::min(turnsAsked > 0 ? turnsAsked : 6, bar->maximum() / std::max(1, bar->pageStep()));
    for (int i = 0; i < turns; ++i) {
        before = fingerprint(canvas);
        clock.restart();
        key();
        const double t = waitForPage(view, paints, before, clock);
        if (t < 0)
            return 5;
        say("turn", t);
        QTest::qWait(500);
        say("hwm_turn", peakKb());
    }
    // Jumps to pages nothing has read: half-way back, then near the start.
    for (const int x : {bar->value() / 2, bar->pageStep() / 3, bar->value() / 2 + bar->pageStep() / 2}) {
        before = fingerprint(canvas);
        clock.restart();
        bar->setValue(x);
        const double t = waitForPage(view, paints, before, clock);
        if (t < 0)
            return 6;
        say("jump", t);
        QTest::qWait(500);
        say("hwm_jump", peakKb());
    }
    // A burst: the key held down.
    bar->setValue(0);
    QTest::qWait(1500);
    before = fingerprint(canvas);
    // As many pages as the recording has after its first, at most 100: a key past the end turns
    // nothing.
    const int burst = std::min(100, bar->maximum() / std::max(1, bar->pageStep()));
    say("burst_pages", burst);
    for (int i = 0; i + 1 < burst; ++i) {
        key();
        QTest::qWait(33);
    }
    clock.restart();
    key();
    const double settle = waitForPage(view, paints, before, clock);
    say("burst", settle < 0 ? -1 : settle);
    QTest::qWait(500);
    say("rss_end", peakKb());
    ::_exit(0);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

// The installation's database, the settings and this program beside the modules, in dir.
bool prepare(const QTemporaryDir &dir, const char *self, QProcessEnvironment &env, QString &program)
{
    const QString user = dir.filePath(QStringLiteral("user"));
    const QString machine = dir.filePath(QStringLiteral("machine"));
    const QString orv = machine + QStringLiteral("/ORV");
    QDir().mkpath(user);
    QDir().mkpath(orv);
    // The data folders first: the creation program makes its engine's lock folder in them.
    qputenv("XDG_DATA_HOME", user.toUtf8());
    qputenv("XDG_DATA_DIRS", machine.toUtf8());
    QProcess creation;
    creation.start(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"),
                   {QStringLiteral("createsilent"), QStringLiteral("firebird"), orv + QLatin1Char('/'),
                    QStringLiteral("quorvex_V2_1.FDB")});
    if (!creation.waitForFinished(300000) || creation.exitCode() != 0) {
        std::printf("the database could not be made\n");
        return false;
    }
    {
        EncryptedJsonSettings common(machineSettingsFilePath(QStringLiteral("CommonConfig_V2_1")));
        common.setValue(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral("singleuser"));
        common.setValue(QStringLiteral("DatabaseConfig/DatabaseDriver"), QStringLiteral("QIBASE"));
        common.setValue(QStringLiteral("DatabaseConfig/DatabaseLocation"), orv);
        common.setValue(QStringLiteral("DatabaseConfig/DatabaseName"), QStringLiteral("quorvex_V2_1.FDB"));
        common.setValue(QStringLiteral("Dorirazedud/autoStartUp"), QStringLiteral("false"));
        if (!common.sync())
            return false;
    }
    program = dir.filePath(QStringLiteral("bench_viewer_road"));
    if (!QFile::copy(QString::fromLocal8Bit(self), program)
        || !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || !QFile::link(QStringLiteral(QUORVEX_APP_DIR "/Modules"), dir.filePath(QStringLiteral("Modules")))
        || !QFile::link(QStringLiteral(QUORVEX_APP_DIR "/Resources"), dir.filePath(QStringLiteral("Resources")))
        // The installation's Firebird configuration, which the viewer names to the engine at its start.
        || !QFile::link(QStringLiteral(QUORVEX_APP_DIR "/firebird"), dir.filePath(QStringLiteral("firebird")))
        || !QFile::link(QStringLiteral(QUORVEX_APP_DIR "/libPellor.so"), dir.filePath(QStringLiteral("libPellor.so")))) {
        std::printf("the program could not be placed beside the modules\n");
        return false;
    }
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), user);
    env.insert(QStringLiteral("XDG_DATA_DIRS"), machine);
    // The engine's configuration and lock folder are the installation's, as the viewer's own start
    // sets them; none inherited from the caller.
    env.remove(QStringLiteral("FIREBIRD"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    return true;
}

// Seconds since this process started (from the kernel's start time of the process, in its
// clock ticks).
double secondsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the program's name (which may hold spaces) in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double started = fields[19].toDouble() / double(sysconf(_SC_CLK_TCK));
    return uptime.readAll().split(' ').value(0).toDouble() - started;
}

// Shows the window on the recording of its command line until it is ended, with pages of the
// given seconds (the default x resolution when 0): for the comparison with another viewer,
// driven from outside (compare_edfbrowser.py). Says "drawn POINTS SECONDS first S" once that page
// is drawn, S being the seconds from the process's start to its first page.
int showViewer(double pageSeconds)
{
    if (!useInstallationEngine())
        return 5;
    registerViewerMetaTypes();
    ORVViewerApp::writeViewerUserDefaults();
    ORVViewerApp::writeCommonConfigDefaults();
    auto *window = new MainWindow(settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")));
    if (!window->init())
        return 2;
    window->setGeometry(0, 0, 1920, 1080);
    window->show();
    window->showInitProgressDialog();
    QTimer poll;
    bool resolutionSet = pageSeconds <= 0;
    double firstPageSeconds = -1;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        Plot *view = window->mainPlot;
        if (!view || !view->isVisible() || !view->canvasWidget()->curvesInitialised || view->requestInFlight
            || !view->requestQueue.empty() || view->canvasWidget()->blockSamples <= 0)
            return;
        EEGPlot *canvas = view->canvasWidget();
        if (firstPageSeconds < 0)
            firstPageSeconds = secondsSinceProcessStart();
        if (!resolutionSet) {
            resolutionSet = true;
            view->plotBottomMenu->slot_xResolutionChanged(
                QString::number(pageSeconds * canvas->dotsPerCmX / canvas->canvas()->width()));
            return;
        }
        if (view->lastSentParams.samplesNeeded != canvas->samplesPerPage)
            return;
        poll.stop();
        std::printf("drawn %d %.2f first %.2f\n", canvas->sampleBuffer()->datasizeLength, canvas->pageDurationSeconds(),
                    firstPageSeconds);
        std::fflush(stdout);
    });
    poll.start(50);
    return QApplication::exec();
}

int holdViewer(const char *self, const QString &recording, const QString &pageSeconds)
{
    QTemporaryDir dir;
    QProcessEnvironment env;
    QString program;
    if (!prepare(dir, self, env, program))
        return 1;
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(program, {QStringLiteral("--show"), recording, pageSeconds});
    child.waitForFinished(-1);
    return child.exitCode();
}

int runBenchmark(const char *self)
{
    QTemporaryDir dir;
    QProcessEnvironment env;
    QString program;
    if (!prepare(dir, self, env, program))
        return 1;
    ScreenServer screen;
    if (platformAsked.isEmpty() && screen.start()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), screen.display);
        std::printf("on Xvfb %s (1920 x 1080, xcb)\n", screen.display.toLatin1().constData());
    } else {
        std::printf("platform %s\n", env.value(QStringLiteral("QT_QPA_PLATFORM")).toLatin1().constData());
    }
    std::printf("%-34s %8s %8s %8s %8s %8s %8s %8s %8s %8s %9s %9s\n", "recording, page", "points", "turn", "turn95",
                "turnmax", "late", "jump", "jump95", "burst", "first", "rss_open", "rss_end");
    std::printf("%-34s %8s %8s %8s %8s %8s %8s %8s %8s %8s %9s %9s\n", "", "", "ms", "ms", "ms", ">17ms", "ms", "ms", "ms",
                "ms", "MB", "MB");
    const int shapes[][2] = {{32, 256}, {64, 256}, {256, 256}, {32, 2048}, {64, 2048}, {256, 2048}};
    // QUORVEX_ROAD_CASES="256x2048x10,64x256x30" runs only those cases (channels x rate x page
    // seconds), for alternating runs of one case against another build.
    const QStringList only = qEnvironmentVariable("QUORVEX_ROAD_CASES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto wanted = [&only](int channels, int rate, const char *page) {
        return only.isEmpty()
               || only.contains(QStringLiteral("%1x%2x%3").arg(channels).arg(rate).arg(QLatin1String(page)));
    };
    // QUORVEX_ROAD_SECONDS: the recordings' length (240 s unless set), for more turns at 30-s pages.
    const int secondsAsked = qEnvironmentVariableIntValue("QUORVEX_ROAD_SECONDS");
    const QString recordingSeconds = QString::number(secondsAsked > 0 ? secondsAsked : 240);
    for (const auto &shape : shapes) {
        if (!wanted(shape[0], shape[1], "10") && !wanted(shape[0], shape[1], "30"))
            continue;
        const QString recording = dir.filePath(QStringLiteral("r%1x%2.TRC").arg(shape[0]).arg(shape[1]));
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/paging_recording.py"), recording,
                               QStringLiteral("--channels"), QString::number(shape[0]), QStringLiteral("--rate"),
                               QString::number(shape[1]), QStringLiteral("--seconds"), recordingSeconds})
            != 0) {
            std::printf("the recording could not be made\n");
            return 1;
        }
        for (const char *page : {"10", "30"}) {
            if (!wanted(shape[0], shape[1], page))
                continue;
            QProcess child;
            child.setProcessEnvironment(env);
            child.start(program, {QStringLiteral("--road"), QString::fromLatin1(page),
                                  QString::number(QDateTime::currentMSecsSinceEpoch()), recording});
            if (!child.waitForFinished(300000) || child.exitCode() != 0) {
                std::printf("%dch %dHz %ss: the viewer did not page (exit %d): %s\n", shape[0], shape[1], page,
                            child.exitCode(), child.readAllStandardError().right(400).constData());
                std::fflush(stdout);
                continue;
            }
            std::map<QString, std::vector<double>> got;
            const QByteArray childOut = child.readAllStandardOutput();
            if (qEnvironmentVariableIsSet("QUORVEX_ROAD_TRACE"))
                std::fprintf(stderr, "%s\n", childOut.constData());
            for (const QByteArray &line : childOut.split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                if (f.size() == 2)
                    got[QString::fromLatin1(f[0])].push_back(f[1].toDouble());
            }
            const auto ms = [&](const char *k, double p) { return percentile(got[QLatin1String(k)], p) * 1e3; };
            const QString name = QStringLiteral("%1 ch %2 Hz, %3 s page").arg(shape[0]).arg(shape[1]).arg(page);
            // Turns that missed one display frame (17 ms), of all turns.
            const std::vector<double> &turns = got[QStringLiteral("turn")];
            const auto late = std::count_if(turns.begin(), turns.end(), [](double t) { return t > 0.017; });
            const QString lateText = QStringLiteral("%1/%2").arg(late).arg(turns.size());
            std::printf("%-34s %8.0f %8.1f %8.1f %8.1f %8s %8.1f %8.1f %8.1f %8.0f %9.0f %9.0f\n",
                        name.toLatin1().constData(), percentile(got[QStringLiteral("points")], 0.5), ms("turn", 0.5),
                        ms("turn", 0.95), ms("turn", 1.0), lateText.toLatin1().constData(), ms("jump", 0.5),
                        ms("jump", 0.95), ms("burst", 0.5), ms("first", 0.5),
                        percentile(got[QStringLiteral("rss_open")], 0.5) / 1024.0,
                        percentile(got[QStringLiteral("rss_end")], 0.5) / 1024.0);
            std::fflush(stdout);
        }
        QFile::remove(recording);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    keepPageMemory();
    useRasterWindows();
    useKeptTextMargins();
    platformAsked = qgetenv("QT_QPA_PLATFORM");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--show") == 0)
        return showViewer(QString::fromLatin1(argv[3]).toDouble());
    // --hold RECORDING [PAGE_SECONDS]
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--hold") == 0)
        return holdViewer(argv[0], QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argc == 4 ? argv[3] : "0"));
    if (argc == 5 && std::strcmp(argv[1], "--road") == 0)
        return runCase(QString::fromLatin1(argv[2]), QString::fromLatin1(argv[3]).toLongLong());
    return runBenchmark(argv[0]);
}
