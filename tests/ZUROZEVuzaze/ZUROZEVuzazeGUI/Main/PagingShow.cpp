// Shows the viewer's main window with one recording and pages it forward with the right-arrow key
// at a steady pace, as a reviewer reads a recording, while it photographs the screen. The window
// is started as the viewer starts it (see ShownMainWindow.h), the recording on its command line.
//
// Usage: PagingShow RECORDING KEYS INTERVAL_MS OUTDIR
// Once the first page is drawn it prints "canvas X Y WIDTH HEIGHT" (the canvas on the screen) and
// "band TOP BOTTOM" (rows of the canvas around the first channel's curve) and "colour R,G,B" (that
// curve's colour) and whether the video dock's player is set up ("video player set up" or
// "video player absent"), then presses the key KEYS times, INTERVAL_MS
// apart. For each key it prints "key K BEGIN" (K from 1, BEGIN the page it asks for, in seconds
// from the recording's begin). Every 40 ms, and once more 2 s after the last key, it grabs the
// rows of the band from the X server's screen into OUTDIR/shot-NNNN.png ("rows 0 LAST" gives
// the band's rows within them) and prints "shot NNNN K" (K the last
// key pressed before it, 0 before the first); then "ready" and it ends. Prints "no page: ..." and
// ends with 5 when the first page does not come.
#include "MainWindow.h"
#include "ShownMainWindow.h"

#include "EEGPlot.h"
#include "EEGPlotBuffer.h"
#include "Plot.h"
#include "VideoPlayerWidget.h"

#include <qwt_plot_canvas.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstdio>

namespace pt = boost::posix_time;

namespace {

void say(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    keepPageMemory();
    useRasterWindows();
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: PagingShow RECORDING KEYS INTERVAL_MS OUTDIR\n");
        return 2;
    }
    // The window reads its command line as files: only the recording stays on it.
    const int keys = QString::fromLocal8Bit(argv[2]).toInt();
    const int interval = QString::fromLocal8Bit(argv[3]).toInt();
    const QString outDir = QString::fromLocal8Bit(argv[4]);
    int failed = 0;
    const std::unique_ptr<MainWindow> shown = showMainWindow(failed);
    if (!shown)
        return failed;
    MainWindow &window = *shown;

    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool started = false;
    QObject::connect(&poll, &QTimer::timeout, &window, [&]() {
        Plot *plot = window.mainPlot;
        EEGPlot *canvas = plot ? plot->canvasWidget() : nullptr;
        const bool drawn = canvas && plot->isVisible() && canvas->curvesInitialised && !plot->requestInFlight
                           && plot->requestQueue.empty() && canvas->blockSamples > 0;
        if (!started && drawn) {
            started = true;
            poll.stop();
            // The first page settles (scales, legend, markers) before the paging begins.
            QTimer::singleShot(1500, &window, [&, plot, canvas]() {
                QWidget *area = canvas->canvas();
                const QPoint topLeft = area->mapToGlobal(QPoint(0, 0));
                say(QStringLiteral("canvas %1 %2 %3 %4").arg(topLeft.x()).arg(topLeft.y()).arg(area->width()).arg(area->height()));
                // The first curve's band: from 100 uV above its baseline (the high-pass filter
                // moves its resting level up) to 300 uV below it (samples are drawn inverted), at
                // the view's default 70 uV/cm (one axis unit per uV).
                const EEGPlotBuffer *buffer = canvas->sampleBuffer();
                const double baseline = buffer->displayValue(0, 0) - buffer->dataValue(0, 0);
                const int top = std::max(0, int(canvas->transform(QwtPlot::yLeft, baseline + 100.0)));
                const int bottom = int(canvas->transform(QwtPlot::yLeft, baseline - 300.0));
                say(QStringLiteral("band %1 %2").arg(top).arg(bottom));
                // The photographs hold the band's rows alone.
                say(QStringLiteral("rows 0 %1").arg(bottom - top));
                const QColor colour = canvas->curves.front().front()->pen().color();
                say(QStringLiteral("colour %1,%2,%3").arg(colour.red()).arg(colour.green()).arg(colour.blue()));
                // The video dock is set up after the first page; by now it is there.
                say(window.videoPlayer->mediaPlayer() ? QStringLiteral("video player set up")
                                                      : QStringLiteral("video player absent"));
                auto *pressed = new int(0);
                auto *shots = new int(0);
                const auto shoot = [=]() {
                    // Only the first channel's band: a picture of the whole canvas would keep the
                    // view's own thread from the pages it is to draw.
                    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
                        0, topLeft.x(), topLeft.y() + top, area->width(), bottom - top + 1);
                    const QString name = QStringLiteral("%1").arg(*shots, 4, 10, QLatin1Char('0'));
                    shot.save(outDir + QStringLiteral("/shot-") + name + QStringLiteral(".png"));
                    say(QStringLiteral("shot %1 %2").arg(name).arg(*pressed));
                    ++*shots;
                };
                auto *shooter = new QTimer(&window);
                QObject::connect(shooter, &QTimer::timeout, &window, shoot);
                shooter->start(40);
                auto *keyTimer = new QTimer(&window);
                QObject::connect(keyTimer, &QTimer::timeout, &window, [=, &window]() {
                    if (*pressed == keys) {
                        keyTimer->stop();
                        QTimer::singleShot(2000, &window, [=]() {
                            shooter->stop();
                            shoot();
                            say(QStringLiteral("ready"));
                            std::_Exit(0);
                        });
                        return;
                    }
                    // The key goes where the reviewer's keys go: the widget with the focus.
                    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : canvas->canvas();
                    QTest::keyClick(target, Qt::Key_Right);
                    ++*pressed;
                    const double begin = double((canvas->pageBegin - canvas->recordingBegin).total_microseconds()) / 1e6;
                    say(QStringLiteral("key %1 %2").arg(*pressed).arg(begin, 0, 'f', 4));
                });
                keyTimer->start(interval);
                (void)plot;
            });
        }
        if (!started && clock.elapsed() > 90000) {
            say(QStringLiteral("no page: the recording's first page did not come"));
            QCoreApplication::exit(5);
        }
    });
    poll.start(100);
    return app.exec();
}
