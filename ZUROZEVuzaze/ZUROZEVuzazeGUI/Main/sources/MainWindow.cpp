/*
 * Builds the main window, takes it down in a fixed order and sorts the files asked for into
 * existing and missing ones. It also applies the style sheet and hides the marker list at the
 * first show. The plug-in manager may live in a thread of its own, so its removal depends on
 * whether that thread has ended. The other helper objects are owned through plain pointers and
 * deleted in the destructor.
 */
#include "MainWindow.h"

#include "AboutWindow.h"
#include "CurveDistanceSliderWidget.h"
#include "DisplayCalibration.h"
#include "ErrorCodesMsg.h"
#include "MontageEditor.h"
#include "PatientManager.h"
#include "Plot.h"
#include "PluginManager.h"
#include "SettingsDialog.h"
#include "TFPlotManager.h"
#include "TFPlotWindows.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QResizeEvent>
#include <QShowEvent>
#include <QThread>

// ---- MainWindow --------------------------------------------------------------------------------

MainWindow::MainWindow(QString settingsDirectory, QWidget *parent)
    : QMainWindow(parent, Qt::WindowFlags()), settingsDirectory(std::move(settingsDirectory))
{
    setupUi(this);
    updateWindowTitle(true);
    updateMenuState(true);
    loadStyleSheet();
}

// Pointers are cleared after their delete, so a handler that runs later in the teardown and tests
// one finds null instead of a freed object. Deleting a helper that was never created is harmless,
// since delete accepts null.
MainWindow::~MainWindow()
{
    delete initProgressDialog;
    initProgressDialog = nullptr;
    delete timeFrequencyPlotManager;
    timeFrequencyPlotManager = nullptr;

    for (Plot *plot : splitPlots)
        delete plot;
    delete mainPlot;
    mainPlot = nullptr;
    delete errorTimer;
    errorTimer = nullptr;
    splitPlots.clear();

    if (pluginManagerThread) {
        // Queued calls may still be on their way to the manager: it is deleted only once its
        // thread has stopped. The wait is bounded so that a plug-in call that hangs cannot keep
        // the process from ending; the manager is then left to the ending process rather than
        // deleted under a thread that still runs it.
        pluginManagerThread->quit();
        // wait() returns false when the time runs out; the thread object is then left alone too,
        // because destroying a running QThread aborts the process.
        if (pluginManagerThread->wait(pluginThreadExitWaitMs)) {
            delete pluginManagerThread;
            delete pluginManager;
        } else {
            qCritical().noquote() << "MainWindow::~MainWindow() - the plug-in thread did not end in time.";
        }
        pluginManagerThread = nullptr;
    } else {
        // No thread was set up, so nothing else can be running the manager and it is deleted
        // directly.
        delete pluginManager;
    }
    pluginManager = nullptr;

    delete errorCodes;
    errorCodes = nullptr;
    delete aboutWindow;
    aboutWindow = nullptr;
    delete montageEditor;
    montageEditor = nullptr;
    delete pluginStartProgressDialog;
    pluginStartProgressDialog = nullptr;
    delete settingsDialog;
    settingsDialog = nullptr;
    delete patientManager;
    patientManager = nullptr;
    delete startUpDistributorTimer;
    startUpDistributorTimer = nullptr;
    delete delayedPluginManagerTimer;
    delayedPluginManagerTimer = nullptr;
    delete curveDistanceSliderWidget;
    curveDistanceSliderWidget = nullptr;
    delete displayCalibrationDialog;
    displayCalibrationDialog = nullptr;

    // The list holds bare pointers to its entries, so they are freed here before the list is
    // emptied.
    qDeleteAll(pluginActions);
    pluginActions.clear();
}

// Replaces both lists, so nothing of an earlier request remains. Order and duplicates are kept,
// and an empty name counts as missing. Only existence is tested here, so a folder passes as well.
void MainWindow::setFilesToOpen(QStringList files)
{
    missingFiles.clear();
    filesToOpen.clear();
    for (const QString &file : files) {
        if (QFileInfo::exists(file))
            filesToOpen.append(file);
        else
            missingFiles.append(file);
    }
}

void MainWindow::loadStyleSheet()
{
    QFile file(QStringLiteral(":file_/qss/stylesheet.qss"));
    if (!file.open(QIODevice::ReadOnly)) {
        // Without the resource the window falls back to the default look instead of failing.
        setStyleSheet(QString());
        return;
    }
    QByteArray bytes = file.readAll();
    const int zero = bytes.indexOf('\0');
    // The text ends at the first zero byte, if there is one; indexOf gives -1 when there is none,
    // and 0 leaves an empty sheet.
    if (zero >= 0)
        bytes.truncate(zero);
    setStyleSheet(QString::fromLatin1(bytes));
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (hideMarkerListOnFirstShow) {
        // Cleared at once, so a later show, such as after minimising, leaves the marker list as
        // the user set it.
        hideMarkerListOnFirstShow = false;
        globalMarkerList->hide();
    }
}
