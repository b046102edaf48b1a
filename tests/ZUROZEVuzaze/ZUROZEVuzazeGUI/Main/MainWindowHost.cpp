// A process that hosts the main window the way the viewer does, for the tests of opening between
// real processes: one instance per user session, a second start hands its arguments to the running
// one and ends, the own command line is evaluated like a hand-over. No views are made here: every
// reset of the window is answered the way the main view answers it, and each title the window
// shows is written to standard output as "title: <title> | files: <files>" for the test to read.
#include "MainWindow.h"
#include "RecordingOpening.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // As the viewer's own start does: names of files absolute where the start was made.
    const QStringList arguments =
        RecordingOpening::absoluteStartArguments(app.arguments().mid(1), QDir::currentPath());
    SingleInstance instance(QStringLiteral("ZurOZEVuzaze.0"));
    switch (instance.start(arguments)) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::First:
        break;
    default:
        QTextStream(stderr) << "host: " << instance.errorText() << "\n";
        return 255;
    }
    MainWindow window(QDir::tempPath());
    QTextStream out(stdout);
    bool ok = bool(QObject::connect(&instance, &SingleInstance::sig_eventData, &window,
                                    &MainWindow::slot_openFileFromExplorer, Qt::QueuedConnection));
    ok &= bool(QObject::connect(&window, &MainWindow::sig_reset, &window, [&window] {
        QTimer::singleShot(0, &window, [&window] { window.slot_resetFinished(0); });
    }));
    ok &= bool(QObject::connect(&window, &QWidget::windowTitleChanged, &window, [&out, &window](const QString &title) {
        out << "title: " << title << " | files: " << window.currentFiles.join(QLatin1Char(',')) << "\n";
        out.flush();
    }));
    if (!ok)
        return 255;
    window.show();
    QTimer::singleShot(0, &window, [&window, arguments] {
        window.slot_openFileFromExplorer(QStringList{QString()} + arguments);
    });
    return app.exec();
}
