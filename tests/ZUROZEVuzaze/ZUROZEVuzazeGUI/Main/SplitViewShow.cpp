// Shows the main window with one recording in the main view and in the split view beside it,
// for a screenshot taken from outside. The steps of the start-up that put a view into the plot
// splitter once its first page is drawn are taken here, so the program shows only what the
// split road itself makes.
//
// Usage: SplitViewShow RECORDING MONTAGE_DB_FOLDER/ MONTAGE_DB_NAME
// Prints "ready" once both views have drawn their first page, and then waits to be ended.
#include "MainWindow.h"

#include "DBConnectionArgs.h"
#include "MontageEditor.h"
#include "ORVViewerApp.h"
#include "Plot.h"
#include "ViewerRunningMode.h"

#include <QApplication>
#include <QSplitter>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: SplitViewShow RECORDING DB_FOLDER/ DB_NAME\n");
        return 2;
    }
    registerViewerMetaTypes();
    // The settings a viewer start writes first, so the views get the program's plot values.
    ORVViewerApp::writeViewerUserDefaults();
    ORVViewerApp::writeCommonConfigDefaults();
    const QString recording = QString::fromLocal8Bit(argv[1]);
    MainWindow::setProcessEnder([](int code) {
        std::printf("ended %d\n", code);
        std::fflush(stdout);
        std::_Exit(code == 0 ? 3 : code);
    });
    MainWindow window(QString::fromLocal8Bit(argv[2]));
    window.isSilentMode = true;
    auto *editor = new MontageEditor(nullptr);
    editor->setConnectionArgs(DBConnectionArgs(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                               QString(), QString(), QString(), false));
    window.montageEditor = editor;
    window.resize(1300, 850);
    window.move(0, 0);
    window.show();
    window.slot_loadMainPlot();
    Plot *main = window.mainPlot;
    if (!main)
        return 4;
    bool ok = true;
    ok &= bool(QObject::connect(main, &Plot::sig_initializingFinished, &window, [&]() {
        window.plotsplitter->addWidget(main);
        main->show();
        main->loadPatientData({recording});
    }));
    ok &= bool(QObject::connect(
        main, &Plot::sig_initialDataProcessed, &window,
        [&]() {
            if (!window.splitPlots.isEmpty())
                return;
            window.actionSplit_Plot->setChecked(true);
            window.slot_splitPlot();
            if (window.splitPlots.isEmpty()) {
                std::printf("no split view\n");
                std::fflush(stdout);
                QCoreApplication::exit(5);
                return;
            }
            Plot *split = window.splitPlots.first();
            QObject::connect(split, &Plot::sig_initialDataProcessed, &window, [&window, split]() {
                window.plotsplitter->addWidget(split);
                split->show();
                window.slot_connectPlotScrolling(window.actionConnect_Plots->isChecked());
                QTimer::singleShot(1500, []() {
                    std::printf("ready\n");
                    std::fflush(stdout);
                });
            });
            // The split view reads once its own data chain is connected to the provider.
            QObject::connect(split, &Plot::sig_initializingFinished, &window,
                             [split, &recording]() { split->loadPatientData({recording}); });
        },
        Qt::QueuedConnection));
    if (!ok)
        return 6;
    return app.exec();
}
