// Shows the viewer's main window with one recording in the main view after the user has chosen a
// montage in the view's montage box, for a screenshot taken from outside. The window is started
// as the viewer starts it (from the application folder, with the defaults written, its own
// initialisation, its database with the default montages, and the recording on the command line);
// only the disclaimer is left out, as on a start by another program (so "GUI.rcc" is never
// registered), and the montage is chosen here in the montage box.
//
// Usage: MONTAGE=NAME MontageViewShow RECORDING (the window reads its command line as files)
// Once the page of the montage is drawn it prints, in screen pixels, one line per curve in display
// order, "curve LABEL R,G,B TOP BOTTOM" (the curve's colour and the rows of the canvas its
// samples span), the line "end X" (the column of the recording's end, or -1 when the page ends
// before it), "canvas X Y WIDTH HEIGHT" (the canvas widget on the screen), one "typecell ..." line per row of
// the marker list (see describeMarkerList), then "ready", and waits to be ended; prints
// "no montage: ..." and ends with 5 when that does not happen.
#include "MainWindow.h"
#include "ShownMainWindow.h"

#include "EEGPlot.h"
#include "EEGPlotMenu.h"
#include "EditableSQLQueryModel.h"
#include "MarkerListTableView.h"
#include "ORVViewerApp.h"
#include "Plot.h"
#include "SettingsPaths.h"

#include <qwt_plot_canvas.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace pt = boost::posix_time;

namespace {

void say(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

size_t curveCount(const EEGPlot *canvas)
{
    size_t n = 0;
    for (const auto &group : canvas->curves)
        n += group.size();
    return n;
}

void describePage(EEGPlot *canvas)
{
    QWidget *area = canvas->canvas();
    // Samples beyond the canvas's edges are not drawn: the rows are those of the canvas at most.
    const int canvasTop = area->mapToGlobal(QPoint(0, 0)).y();
    const int canvasBottom = canvasTop + area->height() - 1;
    for (const auto &group : canvas->curves)
        for (EEGCurve *curve : group) {
            const QRectF box = curve->boundingRect();
            const int top = area->mapToGlobal(QPoint(0, int(canvas->transform(QwtPlot::yLeft, box.bottom())))).y();
            const int bottom = area->mapToGlobal(QPoint(0, int(canvas->transform(QwtPlot::yLeft, box.top())))).y();
            const QColor c = curve->pen().color();
            say(QStringLiteral("curve %1 %2,%3,%4 %5 %6")
                    .arg(curve->title().text().remove(QLatin1Char(' ')))
                    .arg(c.red())
                    .arg(c.green())
                    .arg(c.blue())
                    .arg(std::max(std::min(top, bottom), canvasTop))
                    .arg(std::min(std::max(top, bottom), canvasBottom)));
        }
    int end = -1;
    if (!canvas->recordingEnd.is_special() && !canvas->pageBegin.is_special()) {
        const pt::ptime origin = pt::ptime(canvas->pageBegin.date(), pt::seconds(canvas->pageBegin.time_of_day().total_seconds()));
        const double seconds = double((canvas->recordingEnd - origin).total_microseconds()) / 1e6;
        const int x = int(canvas->transform(QwtPlot::xBottom, seconds));
        if (x < area->width())
            end = area->mapToGlobal(QPoint(x, 0)).x();
    }
    say(QStringLiteral("end %1").arg(end));
    const QPoint top = area->mapToGlobal(QPoint(0, 0));
    say(QStringLiteral("canvas %1 %2 %3 %4").arg(top.x()).arg(top.y()).arg(area->width()).arg(area->height()));
}

// The marker list as grabbed from the screen: per row "typecell TYPE|WHITE|COLOURS", with the type
// and, within the 18 x 18 pixels around the centre of its type button, the count of white pixels
// (a letter) and the three commonest other colours as R,G,B:COUNT joined by ";".
void describeMarkerList(MainWindow &window)
{
    auto *list = window.findChild<MarkerListTableView *>();
    if (!list || !list->markerModel)
        return;
    const QImage cells = list->viewport()->grab().toImage();
    for (int row = 0; row < list->markerModel->rowCount(); ++row) {
        const QModelIndex type = list->markerModel->index(row, 2);
        const QRect cell = list->visualRect(type);
        if (cell.isEmpty() || !cells.rect().contains(cell.center()))
            continue;
        const QRect square(cell.center() - QPoint(9, 9), QSize(18, 18));
        int white = 0;
        std::map<QRgb, int> counts;
        for (int y = square.top(); y <= square.bottom(); ++y)
            for (int x = square.left(); x <= square.right(); ++x) {
                const QColor p(cells.pixel(x, y));
                if (p.red() > 235 && p.green() > 235 && p.blue() > 235)
                    ++white;
                else
                    ++counts[p.rgb()];
            }
        std::vector<std::pair<int, QRgb>> ranked;
        for (const auto &c : counts)
            ranked.emplace_back(c.second, c.first);
        std::sort(ranked.rbegin(), ranked.rend());
        QStringList colours;
        for (size_t i = 0; i < ranked.size() && i < 3; ++i)
            colours << QStringLiteral("%1,%2,%3:%4")
                           .arg(qRed(ranked[i].second))
                           .arg(qGreen(ranked[i].second))
                           .arg(qBlue(ranked[i].second))
                           .arg(ranked[i].first);
        say(QStringLiteral("typecell %1|%2|%3").arg(type.data().toString()).arg(white).arg(colours.join(QLatin1Char(';'))));
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString wanted = qEnvironmentVariable("MONTAGE");
    if (argc != 2 || wanted.isEmpty()) {
        std::fprintf(stderr, "usage: MONTAGE=NAME MontageViewShow RECORDING\n");
        return 2;
    }
    int failed = 0;
    const std::unique_ptr<MainWindow> shown = showMainWindow(failed);
    if (!shown)
        return failed;
    MainWindow &window = *shown;

    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool chosen = false;
    bool ready = false;
    QObject::connect(&poll, &QTimer::timeout, &window, [&]() {
        Plot *plot = window.mainPlot;
        EEGPlot *canvas = plot ? plot->canvasWidget() : nullptr;
        if (!chosen && canvas && plot->isVisible() && canvas->curvesInitialised && !plot->requestInFlight) {
            QComboBox *box = plot->plotMenu->montageComboBox;
            if (box->findText(wanted) >= 0) {
                // The user picks the montage in the box.
                box->setCurrentIndex(box->findText(wanted));
                chosen = box->currentText() == wanted;
            }
        }
        if (chosen && !ready && !plot->requestInFlight && plot->requestQueue.empty()
            && plot->currentParams.montageName == wanted && curveCount(canvas) > 0
            && canvas->currentMontage == wanted) {
            ready = true;
            // The page settles (scales, legend) before the picture is taken.
            QTimer::singleShot(1500, [canvas, &window]() {
                describePage(canvas);
                describeMarkerList(window);
                say(QStringLiteral("ready"));
            });
        }
        if (!ready && clock.elapsed() > 60000) {
            QStringList names;
            if (window.mainPlot)
                for (int i = 0; i < window.mainPlot->plotMenu->montageComboBox->count(); ++i)
                    names << window.mainPlot->plotMenu->montageComboBox->itemText(i);
            say(chosen ? QStringLiteral("no montage: the montage's page did not draw")
                       : QStringLiteral("no montage: the recording or the montage did not come (box: %1)")
                             .arg(names.join(QLatin1Char('|'))));
            QCoreApplication::exit(5);
        }
    });
    poll.start(100);
    return app.exec();
}
