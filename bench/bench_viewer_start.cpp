// The viewer from its command line to the first drawn page: a 1-hour recording of 64 channels
// at 256 Hz named on the command line of a fresh process, which does what the viewer's start
// does after the disclaimer (the default settings, the main window with its initialisation, the
// progress dialog, the main plot with its data pipeline on the first event-loop turn, the command
// line evaluated once the modules are ready, the temporary session in the configured embedded
// database, the reset cycle and the opening) until the main plot's canvas holds the first page.
// Each run is timed from the start of the process to its report. Target: under 1 s.
//
// Anchors of the same run: the reader's own time to open the recording and read the first page
// (10 s of the 64 channels through DataIF), and a memcpy of that page's physical values.
//
// The process runs as a program of an installation whose Modules and Resources are the build's;
// its data folders (settings, the database made once by the Dorirazedud) are temporary. It runs
// on a private Xvfb screen of 1920 x 1080 (xcb) where Xvfb is installed, offscreen otherwise.
#include "BenchScreen.h"
#include "DataIF.h"
#include "EEGPlot.h"
#include "LengthenedRecording.h"
#include "MainWindow.h"
#include "ORVViewerApp.h"
#include "Plot.h"
#include "EncryptedJsonSettings.h"
#include "FirebirdEnvironment.h"
#include "SettingsPaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// QT_QPA_PLATFORM as the caller gave it (empty: the benchmark chooses).
QByteArray platformAsked;

constexpr int kChannels = 64;
constexpr int kRate = 256;
constexpr int kPageSeconds = 10;
constexpr int kRuns = 7;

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

// Child: the viewer's start on the recording of this process's command line.
int startViewer()
{
    if (!useInstallationEngine())
        return 5;
    registerViewerMetaTypes();
    ORVViewerApp::writeViewerUserDefaults();
    ORVViewerApp::writeCommonConfigDefaults();
    auto *window = new MainWindow(settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")));
    if (!window->init())
        return 2;
    window->resize(1500, 900);
    window->show();
    window->showInitProgressDialog();
    QElapsedTimer waited;
    waited.start();
    bool shown = false;
    while (!shown && waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        Plot *view = window->mainPlot;
        if (!view || !view->isVisible())
            continue;
        EEGPlot *canvas = view->canvasWidget();
        shown = canvas->curvesInitialised && !view->requestInFlight && view->requestQueue.empty()
                && view->lastSentParams.isDataRequest && canvas->blockSamples > 0
                && canvas->blockSamples == canvas->samplesPerPage;
        // Painted as the screen shows it (a grab would draw the whole canvas into a picture).
        if (shown)
            canvas->canvas()->repaint();
    }
    if (!shown)
        return 4;
    std::printf("drawn\n");
    std::fflush(stdout);
    // The measured road ends at the drawn page; the teardown is not part of it.
    ::_exit(0);
}

struct Stats
{
    double min = 0, median = 0, max = 0;
};

Stats statsOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

void printRow(const char *name, const Stats &s)
{
    std::printf("%-58s %10.1f %10.1f %10.1f\n", name, s.min * 1e3, s.median * 1e3, s.max * 1e3);
}

// The reader's first page: open the recording and read 10 s of all channels as the provider does.
double readFirstPage(const QString &path, std::vector<int> &page)
{
    const auto start = std::chrono::steady_clock::now();
    DataIF reader;
    DataIFCommonTypes::FloatVector gain, offset;
    QString error;
    if (reader.openFile(path, gain, offset, error) != 0)
        return -1;
    const int rows = kPageSeconds * kRate;
    DataIFCommon::Matrix<int> data(std::size_t(rows), kChannels);
    DataIFCommonTypes::ReliabilityMatrix reliab(std::size_t(rows), kChannels);
    if (reader.getData(0, rows, data, reliab, error) != rows)
        return -1;
    std::copy(&data.data()[0], &data.data()[0] + std::size_t(rows) * kChannels, page.begin());
    reader.closeFile(error);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int runBenchmark(const char *self)
{
    QTemporaryDir dir;
    const QString user = dir.filePath(QStringLiteral("user"));
    const QString machine = dir.filePath(QStringLiteral("machine"));
    const QString orv = machine + QStringLiteral("/ORV");
    QDir().mkpath(user);
    QDir().mkpath(orv);

    const QString minute = dir.filePath(QStringLiteral("minute.TRC"));
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/viewer_eeg_fixture.py"), minute,
                           QStringLiteral("--kind"), QStringLiteral("calibration"), QStringLiteral("--channels"),
                           QString::number(kChannels), QStringLiteral("--seconds"), QStringLiteral("60")})
        != 0) {
        std::printf("the one-minute recording could not be made\n");
        return 1;
    }
    const QString recording = dir.filePath(QStringLiteral("recording-1h-64ch.TRC"));
    if (!lengthenRecording(minute, recording, 1)) {
        std::printf("the 1-hour recording could not be written\n");
        return 1;
    }

    // The installation's embedded database, made once, configured as the first run leaves it.
    QByteArray out;
    // The data folders first: the creation program makes its engine's lock folder in them.
    qputenv("XDG_DATA_HOME", user.toUtf8());
    qputenv("XDG_DATA_DIRS", machine.toUtf8());
    QProcess creation;
    creation.start(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"),
                   {QStringLiteral("createsilent"), QStringLiteral("firebird"), orv + QLatin1Char('/'),
                    QStringLiteral("quorvex_V2_1.FDB")});
    if (!creation.waitForFinished(300000) || creation.exitCode() != 0) {
        std::printf("the database could not be made: %s\n", creation.readAllStandardError().right(300).constData());
        return 1;
    }
    {
        EncryptedJsonSettings common(machineSettingsFilePath(QStringLiteral("CommonConfig_V2_1")));
        common.setValue(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral("singleuser"));
        common.setValue(QStringLiteral("DatabaseConfig/DatabaseDriver"), QStringLiteral("QIBASE"));
        common.setValue(QStringLiteral("DatabaseConfig/DatabaseLocation"), orv);
        common.setValue(QStringLiteral("DatabaseConfig/DatabaseName"), QStringLiteral("quorvex_V2_1.FDB"));
        common.setValue(QStringLiteral("Dorirazedud/autoStartUp"), QStringLiteral("false"));
        if (!common.sync()) {
            std::printf("the settings could not be written\n");
            return 1;
        }
    }

    const QString program = dir.filePath(QStringLiteral("bench_viewer_start"));
    if (!QFile::copy(QString::fromLocal8Bit(self), program)
        || !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || !QFile::link(QStringLiteral(QUORVEX_APP_DIR "/Modules"), dir.filePath(QStringLiteral("Modules")))
        || !QFile::link(QStringLiteral(QUORVEX_APP_DIR "/Resources"), dir.filePath(QStringLiteral("Resources")))
        // The installation's Firebird configuration, which the viewer names to the engine at its start.
        || !QFile::link(QStringLiteral(QUORVEX_APP_DIR "/firebird"), dir.filePath(QStringLiteral("firebird")))
        // The window makes the plug-in manager, which loads the client library beside the program.
        || !QFile::link(QStringLiteral(QUORVEX_APP_DIR "/libPellor.so"), dir.filePath(QStringLiteral("libPellor.so")))) {
        std::printf("the program could not be placed beside the modules\n");
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), user);
    env.insert(QStringLiteral("XDG_DATA_DIRS"), machine);
    // The engine's configuration and lock folder are the installation's, as the viewer's own start
    // sets them; none inherited from the caller.
    env.remove(QStringLiteral("FIREBIRD"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    // On a private Xvfb screen through the xcb platform where Xvfb is installed (as a viewer starts
    // on a desktop, its windows sent to an X server), offscreen otherwise or as QT_QPA_PLATFORM
    // asks.
    ScreenServer screen;
    if (platformAsked.isEmpty() && screen.start()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), screen.display);
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   platformAsked.isEmpty() ? QStringLiteral("offscreen") : QString::fromLocal8Bit(platformAsked));
    }

    std::vector<double> starts, reads, copies;
    std::vector<int> page(std::size_t(kPageSeconds) * kRate * kChannels);
    std::vector<float> physical(page.size()), copied(page.size());
    for (int run = -1; run < kRuns; ++run) {
        QProcess child;
        child.setProcessEnvironment(env);
        QElapsedTimer took;
        took.start();
        child.start(program, {QStringLiteral("--start-viewer"), recording});
        if (!child.waitForFinished(120000) || child.exitCode() != 0
            || !child.readAllStandardOutput().contains("drawn")) {
            std::printf("the viewer did not draw the first page (exit %d): %s\n", child.exitCode(),
                        child.readAllStandardError().right(600).constData());
            return 1;
        }
        const double seconds = took.nsecsElapsed() / 1e9;
        // With QUORVEX_BENCH_TRACE set, the log of the last run shows where its time went
        // (QT_MESSAGE_PATTERN="%{time process} %{message}" gives each line its time).
        if (run == kRuns - 1 && qEnvironmentVariableIsSet("QUORVEX_BENCH_TRACE"))
            std::printf("%s\n", child.readAllStandardError().constData());
        const double read = readFirstPage(recording, page);
        if (read < 0) {
            std::printf("the reader could not read the first page\n");
            return 1;
        }
        for (std::size_t i = 0; i < page.size(); ++i)
            physical[i] = float(page[i]) * 0.2f;
        const auto copyStart = std::chrono::steady_clock::now();
        std::memcpy(copied.data(), physical.data(), physical.size() * sizeof(float));
        const double copy = std::chrono::duration<double>(std::chrono::steady_clock::now() - copyStart).count();
        if (copied[7] != physical[7])
            return 1;
        // The first run warms the page cache and the dynamic loader; it is not counted.
        if (run < 0)
            continue;
        starts.push_back(seconds);
        reads.push_back(read);
        copies.push_back(copy);
    }
    std::printf("1 h x %d channels x %d Hz Micromed recording (%lld MB), %d runs after one warm-up, %s\n", kChannels,
                kRate, static_cast<long long>(QFileInfo(recording).size() / 1000000), kRuns,
                env.value(QStringLiteral("QT_QPA_PLATFORM")).toLatin1().constData());
    std::printf("%-58s %10s %10s %10s\n", "case", "min ms", "median ms", "max ms");
    printRow("viewer: command line to the first drawn page", statsOf(starts));
    printRow("anchor: reader opens and reads the first page (10 s)", statsOf(reads));
    printRow("anchor: memcpy of the first page's values (655 kB)", statsOf(copies));
    const double median = statsOf(starts).median;
    std::printf("target: under 1000 ms; median %s\n", median < 1.0 ? "meets it" : "misses it");
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    keepPageMemory();
    useRasterWindows();
    platformAsked = qgetenv("QT_QPA_PLATFORM");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--start-viewer") == 0)
        return startViewer();
    return runBenchmark(argv[0]);
}
