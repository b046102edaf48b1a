/*
 * Hosts the EEG plot, the video dock and the markers in one main window and carries a list of
 * files from hand-over to display. init() builds and wires the parts, and a file list then waits
 * in pending until the plot reports that it is initialised. A recording already on show is reset
 * first, and the end of that reset opens the next list. At each opening the marker session is
 * closed and tried anew, and markerListOpen then decides whether the local marker store handles
 * the plot's marker signals.
 */
#include "PlotHostWindow.h"

#include "CommonConfig.h"
#include "DBConnectionArgs.h"
#include "MarkerTypeCatalogue.h"
#include "MontageReader.h"
#include "PageMarkerStore.h"
#include "SettingsPaths.h"
#include "EEGPlot.h"
#include "ErrorCodesMsg.h"
#include "Plot.h"
#include "VideoDockContents.h"
#include "VideoPlayerControl.h"
#include "VideoPlayerWidget.h"

#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <qwt_plot_layout.h>

#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <csignal>

namespace pt = boost::posix_time;

// Only stores the folder and sets the title. The child widgets come from init(), which can report
// failure through its return value, so init() has to succeed before files are handed over.
PlotHostWindow::PlotHostWindow(QString folder, QWidget *parent) : QMainWindow(parent), settingsFolder(std::move(folder))
{
    setWindowTitle(QStringLiteral("Quorvex"));
}

// The marker session is closed first, while the marker list still exists: as a child widget it
// lives until the base class destructor runs. Deleting the plot here also takes it out of its
// parent widget, so Qt does not delete it a second time.
PlotHostWindow::~PlotHostWindow()
{
    closeMarkerListSession();
    delete plot;
}

// Returns false at the first part that cannot be set up. The plot has to come first, because the
// video control, the markers and all the connections refer to it.
bool PlotHostWindow::init()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The virtual geometry spans all screens of the desktop: two screens of 1920 pixels side by
    // side give 3840. Without a primary screen 1920 is taken.
    const int desktopWidth = screen ? screen->virtualGeometry().width() : 1920;
    auto *central = new QWidget(this);
    auto *layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    plot = new Plot(std::vector<QString>(), viewerapplyableMontages(), central, false, desktopWidth, 0, nullptr, nullptr);
    if (plot->init() != 0) {
        qCritical().noquote() << "PlotHostWindow::init() -> plot->init() failed.";
        return false;
    }
    EEGPlot *canvas = plot->canvasWidget();
    {
        CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
        plot->downSamplingEnabled = config.getDownSamplingEnabled();
        // At least 1 is kept, so a configured 0 or a negative number becomes 1.
        canvas->maxChannelAllocation = qMax(1, config.getMaximumChannelAllocation());
        canvas->defaultMarkerAlpha = config.getDefaultMarkerAlpha();
        canvas->specialMarkerAlpha = config.getSpecialMarkerAlpha();
    }
    // The canvas keeps the full width whatever the page shows; the view's time line labels the
    // seconds under it and its legend names the channels beside it.
    canvas->plotLayout()->setAlignCanvasToScales(false);
    canvas->setCanvasBackground(Qt::white);
    // The video dock on the right; its control strip keeps the video line's place on the page.
    videoPlayer = new VideoPlayerWidget(this);
    videoControl = VideoDockContents::build(videoPlayer);
    addDockWidget(Qt::RightDockWidgetArea, videoPlayer);
    // The plot is given the control only after the control has initialised itself; if that fails,
    // the second call is not made.
    if (videoControl->initVideoPlayerControl() != 0 || !plot->setVideoPlayerControl(videoControl)) {
        qCritical().noquote() << "PlotHostWindow::init() -> the video control could not be set up.";
        return false;
    }
    if (!videoPlayer->init()) {
        qCritical().noquote() << "PlotHostWindow::init - Function videoPlayer->init() returned with error.";
        return false;
    }
    layout->addWidget(plot, 1);
    setCentralWidget(central);
    // The plot stays hidden until openPending() has files to load.
    plot->hide();

    bool ok = true;
    ok &= static_cast<bool>(connect(plot, &Plot::sig_initializingFinished, this, &PlotHostWindow::slot_initializingFinished));
    ok &= static_cast<bool>(connect(plot, &Plot::sig_resetFinished, this, &PlotHostWindow::slot_resetFinished));
    ok &= static_cast<bool>(connect(plot, &Plot::sig_sendError, this, &PlotHostWindow::slot_gotError));
    ok &= static_cast<bool>(connect(plot, &Plot::sig_showUserError, this, &PlotHostWindow::slot_showUserError));
    ok &= static_cast<bool>(connect(plot, &Plot::sig_initialDataProcessed, this, &PlotHostWindow::sig_recordingShown));
    ok &= static_cast<bool>(connect(plot, &Plot::sig_terminateApplicationDueCriticalError, this, [this]() {
        qCritical().noquote() << "PlotHostWindow - critical error of the plot; the viewer ends.";
        // The box holds this handler until it is closed; only then is the event loop told to end
        // with code 255.
        QMessageBox::critical(this, tr("Critical error"), tr("Something went terribly wrong. The application will be terminated."));
        QApplication::exit(255);
    }));
    // With &= each of the three steps runs even after an earlier one has failed, and the check
    // below reports any failure once.
    ok &= connectMarkers();
    ok &= createMarkerList();
    ok &= connectVideo();
    if (!ok) {
        qCritical().noquote() << "PlotHostWindow::init() - not all connections successful.";
        return false;
    }
    // Gives no result to check: a database that cannot be read costs the montages and marker types
    // but does not fail the start.
    loadDatabaseMontages();
    resize(1280, 800);
    return true;
}

bool PlotHostWindow::showInitProgressDialog()
{
    return true;
}

// The newest hand-over replaces whatever was waiting. Three cases follow: before the plot is
// initialised the list waits for slot_initializingFinished(), with a recording on show it waits
// for slot_resetFinished(), and otherwise it is opened at once.
void PlotHostWindow::slot_openFileFromExplorer(QStringList arguments)
{
    // Element 0 stands for the program path; switches ("/TID:...") are not files.
    static const QRegularExpression option(QStringLiteral("^/[A-Za-z]+:"));
    QStringList files;
    for (int i = 1; i < arguments.size(); ++i) {
        // Given "viewer", "/TID:5", an empty string and "a.edf", only "a.edf" is kept, made
        // absolute against the current directory. A path such as "/data/a.edf" is no switch,
        // because a slash and not a colon follows its first letters.
        const QString &argument = arguments.at(i);
        if (argument.isEmpty() || option.match(argument).hasMatch())
            continue;
        files << QFileInfo(argument).absoluteFilePath();
    }
    // Assigned before the checks, so that the list survives the early returns below. A hand-over
    // without files therefore also empties a list that was still waiting.
    pending = files;
    if (files.isEmpty())
        return;
    if (!modulesReady)
        return;
    if (showing) {
        // Nothing is loaded here; the plot's sig_resetFinished leads to openPending(), which takes
        // the list stored above.
        plot->slot_reset();
        plot->isReset = true;
        return;
    }
    openPending();
}

// The list is left in pending after loading. A reset with nothing new handed over would load the
// same files again, which is why closeRecordingAfterMarkerListError() empties it before it resets
// the plot.
void PlotHostWindow::openPending()
{
    if (pending.isEmpty())
        return;
    // The markers belong to the recording that was shown; the next one brings its own.
    markers->clear();
    // Closing comes before opening because it deletes the markers stored under the current
    // markerRun, a number that opening overwrites.
    closeMarkerListSession();
    // The result is not needed: on failure markerListOpen stays false and the local store takes
    // the markers. This has to be settled before loading, as the marker handlers test the flag
    // when the file markers arrive.
    openMarkerListSession();
    plot->isReset = false;
    plot->show();
    showing = true;
    plot->loadPatientData(pending);
}

void PlotHostWindow::slot_initializingFinished(qulonglong)
{
    // From here on slot_openFileFromExplorer() no longer holds files back; those that came earlier
    // are opened now.
    modulesReady = true;
    openPending();
}

// The dock's label and button are looked up by object name, so renaming them in the dock's
// contents would silently stop their updates: a name not found is just skipped.
bool PlotHostWindow::connectVideo()
{
    bool ok = true;
    ok &= static_cast<bool>(connect(videoPlayer, &VideoPlayerWidget::sig_videoSyncPosition, plot, &Plot::slot_videoSyncPosition));
    ok &= static_cast<bool>(connect(videoPlayer, &VideoPlayerWidget::sig_videoEnded, plot, &Plot::slot_videoEnded));
    ok &= static_cast<bool>(connect(plot, &Plot::sig_startVideoPlay, videoPlayer, &VideoPlayerWidget::slot_startVideoPlay));
    ok &= static_cast<bool>(connect(plot, &Plot::sig_pauseVideoPlay, videoPlayer, &VideoPlayerWidget::slot_pauseVideoPlay));
    ok &= static_cast<bool>(
        connect(plot, &Plot::sig_moveVideoByScrolling, videoPlayer, &VideoPlayerWidget::slot_moveVideoByScrolling));
    ok &= static_cast<bool>(connect(plot, &Plot::sig_patientVideoInformation, this,
                                    [this](pt::ptime begin, pt::ptime end, viewerVideoInfoVector infos) {
                                        videoPlayer->slot_patientVideoInformation(windowTitle(), begin, end, infos);
                                    }));
    // The time of the picture beside the play button.
    ok &= static_cast<bool>(connect(videoPlayer, &VideoPlayerWidget::sig_videoShowPosition, this, [this](pt::ptime t) {
        // A special time, such as not-a-date-time, empties the label; any other is cut to its
        // first 19 characters.
        if (auto *label = videoPlayer->findChild<QLabel *>(QStringLiteral("currentVideoTime")))
            label->setText(t.is_special() ? QString() : Plot::timeText(t).left(19));
    }));
    // A time with a video file enables the play button and shows the video line; a time without
    // one hides them.
    ok &= static_cast<bool>(connect(videoPlayer, &VideoPlayerWidget::sig_enableVideoLine, this, [this](bool enable) {
        if (auto *button = videoPlayer->findChild<QPushButton *>(QStringLiteral("playVideoBtn")))
            button->setEnabled(enable);
        if (enable)
            plot->canvasWidget()->showVideoLine();
        else
            plot->canvasWidget()->hideVideoLine();
    }));
    return ok;
}

void PlotHostWindow::slot_resetFinished(qulonglong)
{
    // Nothing of the previous recording's video stays in the dock.
    videoPlayer->resetVideo();
    videoControl->resetControl();
    // Cleared before openPending(), which sets it again if files are waiting. With none waiting it
    // stays false, and the next hand-over opens directly without a reset.
    showing = false;
    openPending();
}

void PlotHostWindow::slot_gotError(int errorVal, QString IDStr, QString errorMsg)
{
    qWarning().noquote() << "PlotHostWindow::slot_gotError - plot" << IDStr << "reports error" << errorVal << errorMsg;
    // The message waits for the next turn of the event loop, so the code that raised the error
    // returns first. The values are captured as copies, and with the window as context the call is
    // dropped if the window is gone by then.
    QTimer::singleShot(0, this, [this, errorVal, errorMsg]() {
        ErrorCodesMsg catalogue;
        catalogue.showErrorMessage(errorVal, this, errorMsg);
    });
}

void PlotHostWindow::slot_showUserError(QString title, QString text)
{
    qWarning().noquote() << "PlotHostWindow::slot_showUserError -" << title << "-" << text;
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("userErrorBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so the caller is not held up; the box deletes itself
    // when it is closed.
    box->open();
}

// Left and Right turn a page, or move one step with Shift held; Page Up and Page Down turn a page
// with or without Shift. A key is used up only if the plot reports that it moved; otherwise it
// goes on to the base class.
void PlotHostWindow::keyPressEvent(QKeyEvent *event)
{
    if (plot && plot->isVisible()) {
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        switch (event->key()) {
        // A view that may not page (the time box is being edited) leaves the key to the window.
        case Qt::Key_Left:
            if (shift ? plot->stepBackward() : plot->pageBackward())
                return;
            break;
        case Qt::Key_Right:
            if (shift ? plot->stepForward() : plot->pageForward())
                return;
            break;
        case Qt::Key_PageUp:
            if (plot->pageBackward())
                return;
            break;
        case Qt::Key_PageDown:
            if (plot->pageForward())
                return;
            break;
        default:
            break;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void PlotHostWindow::loadDatabaseMontages()
{
    // The montages of the configured database; before the database is configured, those of the
    // embedded default the first run sets up. The reader never creates a database: without one
    // the view offers the recorded channels only.
    const DBConnectionArgs args = viewerDatabaseArgs();
    MontageReader reader;
    reader.connectionArgs = args;
    reader.connectionNamePrefix = QStringLiteral("PlotHost");
    // The montages decide whether the rest is tried: if they cannot be read, the marker types are
    // not read either.
    const bool read = reader.readMontages(false);
    // The embedded database engine takes over the termination signals when it starts and then
    // ignores them; the viewer ends on them as any program does.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    if (!read) {
        qWarning().noquote() << "PlotHostWindow::loadDatabaseMontages - no montages of the database; the recorded "
                                "channels are shown.";
        return;
    }
    qInfo().noquote() << "PlotHostWindow::loadDatabaseMontages -" << reader.montageMap.size() << "montages of the database";
    {
        // The marker types of the same database, for the marker dialog and the markers' colours.
        DatabaseConn connection(true);
        QString error;
        MarkerTypeCatalogue catalogue;
        if (connection.openDatabase(args, QStringLiteral("PlotHostMarkerTypes"), true)
            && catalogue.build(connection, false, QStringLiteral("ORVViewer_V2_1"), error)) {
            // Merged entry by entry: a name already present takes the database's values, and other
            // names stay.
            for (const auto &type : catalogue.markerTypes)
                markerTypes[type.first] = type.second;
            plot->slot_initMarkerDialogMarkerTypes(markerTypes);
        } else {
            qWarning().noquote() << "PlotHostWindow::loadDatabaseMontages - no marker types of the database:" << error;
        }
    }
    // Reached even if the marker types could not be read, so the montages do not depend on them.
    plot->slot_initMontages(reader.montageMap, QString(), false);
}

// The handlers test markerListOpen when a signal arrives, not when they are connected. The same
// connections thus serve recordings with and without a marker session, and nothing has to be
// rewired between them.
bool PlotHostWindow::connectMarkers()
{
    // The stand-in answers the plot only while no marker list is open for the recording.
    markers = new PageMarkerStore(this);
    bool ok = true;
    ok &= static_cast<bool>(connect(plot, &Plot::sig_requestMarkerUpdate, markers,
                                    [this](qulonglong plotID, pt::ptime begin, pt::ptime end) {
                                        if (!markerListOpen)
                                            markers->slot_markerUpdateRequested(plotID, begin, end);
                                    }));
    ok &= static_cast<bool>(connect(markers, &PageMarkerStore::sig_plotMarkerUpdate, plot, &Plot::slot_plotMarkerUpdate));
    ok &= static_cast<bool>(connect(plot, &Plot::sig_sendMarkerContentUpdate, markers,
                                    [this](std::map<int, s_marker> changed) {
                                        if (!markerListOpen)
                                            markers->slot_sendMarkerContentUpdate(changed);
                                    }));
    ok &= static_cast<bool>(connect(plot, &Plot::sig_sendMarkerVisibilityUpdate, markers,
                                    [this](std::vector<int> ids) {
                                        if (!markerListOpen)
                                            markers->slot_sendMarkerVisibilityUpdate(ids);
                                    }));
    ok &= static_cast<bool>(connect(plot, &Plot::sig_patientMarkers, this,
                                    [this](viewerMarkerVector fileMarkers, QString format) {
                                        if (markerListOpen)
                                            return;
                                        // The types go to the plot before the markers reach the
                                        // store, so that a marker's type is known by the time it
                                        // is drawn.
                                        addFileMarkerTypes(fileMarkers);
                                        markers->slot_patientMarkers(fileMarkers, format);
                                        EEGPlot *canvas = plot->canvasWidget();
                                        // File markers can arrive after the curves are set up; the
                                        // canvas is then told to ask again for the range on view.
                                        // Before that there is no visible range to refresh.
                                        if (canvas->curvesInitialised)
                                            canvas->requestMarkerUpdateForVisibleRange();
                                    }));
    return ok;
}

// Known types keep their settings. With "flag" known and the markers "note", "flag", "note", one
// type is added, as the second "note" finds the entry made by the first. The entries outlast the
// recording: openPending() clears the markers but not the types.
void PlotHostWindow::addFileMarkerTypes(const viewerMarkerVector &fileMarkers)
{
    // Types that only the recording files name (notes, flags, ...) are drawn in one colour of
    // their own until the marker list rules them; they are never offered for new markers.
    bool added = false;
    for (const s_marker &marker : fileMarkers) {
        if (markerTypes.count(marker.markerType))
            continue;
        s_markerType type;
        type.markerTypeName = marker.markerType;
        type.color = QColor(0, 128, 0);
        type.selectionType = QStringLiteral("allChannels");
        type.isRecordingFileType = true;
        type.hiddenInDialog = true;
        markerTypes[marker.markerType] = type;
        added = true;
    }
    // The plot gets the whole map once after the loop, and only if it has grown.
    if (added)
        plot->slot_initMarkerDialogMarkerTypes(markerTypes);
}
