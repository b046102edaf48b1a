// Shows the viewer's main window with one recording in the main view and, after the user's
// "Split window", in the split view beside it, for a screenshot taken from outside. The window is
// started as the viewer starts it (from the application folder, with the defaults written, its
// own initialisation and the recording on the command line, opened into the temporary session of
// the configured database); only the disclaimer is left out and the split command is given here.
//
// Usage: SplitViewShow RECORDING
// Prints "ready" once both views have drawn their first page and sit in the plot splitter, and then
// waits to be ended; prints "no split view: ..." and ends with 5 when that does not happen.
#include "MainWindow.h"
#include "ShownMainWindow.h"

#include "EEGPlot.h"
#include "ORVViewerApp.h"
#include "Plot.h"
#include "SettingsPaths.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSplitter>
#include <QTimer>

#include <cstdio>

namespace {

bool drawnInSplitter(const MainWindow &window, Plot *plot)
{
    return plot && plot->isVisible() && plot->canvasWidget() && plot->canvasWidget()->curvesInitialised
           && window.plotsplitter->indexOf(plot) >= 0;
}

void say(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: SplitViewShow RECORDING\n");
        return 2;
    }
    int failed = 0;
    const std::unique_ptr<MainWindow> shown = showMainWindow(failed);
    if (!shown)
        return failed;
    MainWindow &window = *shown;

    // The user asks for the split view once the main view shows the recording; the window's own
    // roads load it and put it beside the main view.
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool splitAsked = false;
    bool ready = false;
    QObject::connect(&poll, &QTimer::timeout, &window, [&]() {
        if (!splitAsked && drawnInSplitter(window, window.mainPlot) && window.actionSplit_Plot->isEnabled()) {
            splitAsked = true;
            window.actionSplit_Plot->trigger();
        }
        if (splitAsked && !ready && !window.splitPlots.isEmpty() && drawnInSplitter(window, window.splitPlots.last())) {
            ready = true;
            // The pages settle (scales, legends) before the picture is taken.
            QTimer::singleShot(1500, []() { say("ready"); });
        }
        if (!ready && clock.elapsed() > 60000) {
            say(splitAsked ? "no split view: the split view did not draw" : "no split view: the main view did not draw");
            QCoreApplication::exit(5);
        }
    });
    poll.start(100);
    return app.exec();
}
