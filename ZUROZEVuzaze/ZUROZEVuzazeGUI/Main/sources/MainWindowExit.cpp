// The main window: the roads by which the viewer ends. The close question and the end of a
// silent run leave through the event loop, so the application object ends the program in order;
// the immediate exit after a fatal error ends the process from inside the slot. Every road
// writes the window geometry and leaves the logs complete.
#include "MainWindow.h"

#include "EncryptedJsonSettings.h"
#include "Logger.h"
#include "PatientManager.h"
#include "Plot.h"
#include "SettingsPaths.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>

#include <cstdio>
#include <unistd.h>

unsigned long MainWindow::pluginThreadExitWaitMs = 5000;

namespace {

MainWindow::ProcessEnder &processEnder()
{
    static MainWindow::ProcessEnder ender;
    return ender;
}

}  // namespace

MainWindow::ProcessEnder MainWindow::setProcessEnder(ProcessEnder ender)
{
    ProcessEnder previous = processEnder();
    processEnder() = std::move(ender);
    return previous;
}

void MainWindow::endProcess(int code)
{
    if (processEnder()) {
        processEnder()(code);
        return;
    }
    // The process ends without unwinding: nothing else would write the summary of a run of
    // repeated log lines or audit entries that are still waiting, nor what stdio buffers.
    Logger::instance().flush();
    std::fflush(nullptr);
    ::_exit(code);
}

void MainWindow::saveWindowGeometry()
{
    EncryptedJsonSettings settings(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
    settings.setValue(QStringLiteral("UserSettings/geometry"), saveGeometry().toBase64());
    settings.setValue(QStringLiteral("UserSettings/windowState"), saveState(0).toBase64());
    if (!settings.sync())
        qWarning().noquote() << "MainWindow - the window geometry could not be written to the user settings.";
}

void MainWindow::slot_exit()
{
    // A second fatal report met while the first exit runs (a nested box) must not start over.
    if (isExiting)
        return;
    isExiting = true;
    setWindowTitle(QStringLiteral("Quorvex ") + QStringLiteral("2.1.2") + tr(" - not for clinical use - Closing..."));
    for (PluginMenuEntry *entry : pluginActions)
        giveUpPluginEntry(entry);
    emit sig_unloadInterfaceDLL();

    // The plots stop answering data and drawing before they are torn down, and keep their size
    // so that the window does not relayout under them meanwhile.
    const QList<Plot *> plots = existingPlots();
    for (Plot *plot : plots) {
        plot->isReset = true;
        plot->setFixedSize(plot->size());
    }
    const QList<Plot *> splits = splitPlots;
    for (Plot *plot : splits)
        if (plot)
            slot_clearPlot(int(plot->plotID));
    if (mainPlot) {
        mainPlot->hide();
        delete mainPlot;
        mainPlot = nullptr;
    }
    delete patientManager;
    patientManager = nullptr;

    saveWindowGeometry();
    endProcess(exitCode);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (isSilentMode) {
        saveWindowGeometry();
        hide();
        QCoreApplication::quit();
        event->accept();
        return;
    }
    event->ignore();
    const auto answer = QMessageBox::question(this, tr("Close application"),
                                              tr("Do you really want to exit the application?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    saveWindowGeometry();
    hide();
    QCoreApplication::quit();
}

void MainWindow::slot_exitWithQuestion()
{
    close();
}

void MainWindow::slot_finishExiting()
{
    close();
}
