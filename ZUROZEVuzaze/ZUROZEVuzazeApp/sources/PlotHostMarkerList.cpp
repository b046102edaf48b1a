// The viewer window's global marker list: the dock beside the EEG, wired to the plot, over the
// temporary session of the open files. The window opens no patient database session of its own
// yet, so every opened recording is shown in the viewer's temporary session (made once per
// database and reused); the markers of the files and those the user sets live there while the
// recording is shown and are removed with it.
#include "PlotHostWindow.h"
#include "RecordingOpening.h"

#include "CommonConfig.h"
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"
#include "EEGPlot.h"
#include "MarkerDockForm.h"
#include "MarkerList.h"
#include "Plot.h"
#include "SettingsPaths.h"
#include "ViewerRunningMode.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QSqlQuery>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <csignal>

namespace {

const QString kSessionConnection = QStringLiteral("PlotHostMarkerSession");

}  // namespace

DBConnectionArgs PlotHostWindow::viewerDatabaseArgs() const
{
    // The configured database; before the database is configured, the embedded default the
    // first run sets up.
    CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
    if (config.getStorageMode().trimmed().isEmpty())
        return DBConnectionArgs(settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")) + QLatin1Char('/'),
                                config.getDatabaseName().isEmpty() ? QStringLiteral("quorvex_V2_1.FDB")
                                                                   : config.getDatabaseName(),
                                QString(), QString(), QString(), false);
    return getDBConnectionArgsFromConfig(config);
}

bool PlotHostWindow::createMarkerList()
{
    markerList = new MarkerList(this);
    Ui::markerListDock form;
    form.setupUi(markerList);
    addDockWidget(Qt::RightDockWidgetArea, markerList);
    markerList->setWindowTitle(tr("Markerlist"));

    bool ok = true;
    auto check = [&ok](const QMetaObject::Connection &c) { ok &= static_cast<bool>(c); };
    // The plot's requests and changes go to the list...
    check(connect(plot, &Plot::sig_requestMarkerUpdate, markerList, &MarkerList::sig_requestMarkerUpdate));
    check(connect(plot, &Plot::sig_requestCurrentSelectedMarker, markerList, &MarkerList::sig_requestCurrentSelectedMarker));
    check(connect(plot, &Plot::sig_sendMarkerContentUpdate, markerList, &MarkerList::sig_sendMarkerContentUpdate));
    check(connect(plot, &Plot::sig_sendMarkerDeleteUpdate, markerList, &MarkerList::sig_sendMarkerDeleteUpdate));
    check(connect(plot, &Plot::sig_sendMarkerVisibilityUpdate, markerList, &MarkerList::sig_sendMarkerVisibilityUpdate));
    check(connect(plot, &Plot::sig_scrollToThisMarker, markerList, &MarkerList::sig_scrollToThisMarker));
    check(connect(plot, &Plot::sig_patientMarkers, markerList, &MarkerList::sig_patientMarkers));
    check(connect(plot, &Plot::sig_impedanceMeasurements, markerList, &MarkerList::sig_impedanceMeasurements));
    // Storing the file markers adds the types only the files name to the marker-type table; the
    // catalogue is read again so that the list, its filter and the plot's colours know them.
    check(connect(plot, &Plot::sig_patientMarkers, this, [this]() {
        if (markerListOpen)
            markerList->initListOfMarkerTypes();
    }));
    // A marker of a type the catalogue does not know yet (its row was just added to the type
    // table) is listed under "All types" only once the catalogue knows the type.
    check(connect(plot, &Plot::sig_sendMarkerContentUpdate, this, [this](std::map<int, s_marker> changed) {
        if (!markerListOpen)
            return;
        for (const auto &entry : changed)
            if (markerList->ruledMarkerTypes.find(entry.second.markerType) == markerList->ruledMarkerTypes.end()) {
                markerList->initListOfMarkerTypes();
                return;
            }
    }));
    // ...and the list's markers, types and selection come back to it.
    check(connect(markerList, &MarkerList::sig_highlightMarker, plot, &Plot::sig_highlightMarker));
    check(connect(markerList, &MarkerList::sig_selectMarker, plot, &Plot::sig_selectMarker));
    check(connect(markerList, &MarkerList::sig_updateCompleterListInPlot, plot, &Plot::sig_updateCompleterListInPlot));
    check(connect(markerList, &MarkerList::sig_plotMarkerUpdate, plot, &Plot::slot_plotMarkerUpdate));
    check(connect(markerList, &MarkerList::sig_initMarkerDialogMarkerTypes, plot, &Plot::slot_initMarkerDialogMarkerTypes));
    check(connect(markerList, &MarkerList::sig_setVideoIndicatorToMarker, plot, &Plot::slot_setVideoIndicatorToMarker));
    check(connect(markerList, &MarkerList::sig_jumpToEEG, plot, &Plot::slot_jumpToEEG));
    check(connect(plot, &Plot::sig_initMontages, markerList, &MarkerList::sig_initMontages));
    check(connect(plot, &Plot::sig_initMontages, markerList, &MarkerList::slot_initMontages));
    check(connect(plot, &Plot::sig_initialDataProcessed, this, &PlotHostWindow::updateMarkerListRecordingRange));
    check(connect(markerList, &MarkerList::sig_closeRecording, this, &PlotHostWindow::closeRecordingAfterMarkerListError));
    check(connect(markerList, &MarkerList::sig_terminate, this, [this]() {
        qCritical().noquote() << "PlotHostWindow - the marker list cannot go on; the viewer ends.";
        close();
    }));
    return ok;
}

bool PlotHostWindow::openMarkerListSession()
{
    const DBConnectionArgs args = viewerDatabaseArgs();
    // The embedded default is made by the installation's first run; the viewer never creates it.
    if (args.databaseName.endsWith(QStringLiteral(".FDB"), Qt::CaseInsensitive) &&
        !QFile::exists(args.hostOrFolder + args.databaseName)) {
        qWarning().noquote() << "PlotHostWindow::openMarkerListSession - no viewer database; the marker list stays "
                                "empty and the plot keeps the file markers itself.";
        return false;
    }
    QString error;
    {
        DatabaseConn connection;
        const bool opened = connection.openDatabase(args, kSessionConnection, false);
        // The embedded database engine takes over the termination signals when it starts.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        if (!opened) {
            qWarning().noquote() << "PlotHostWindow::openMarkerListSession - the viewer database cannot be opened; the "
                                    "marker list stays empty.";
            return false;
        }
        // The connection only proves the database usable (and lets the embedded engine take
        // its signals before they are given back above); the session has a connection of its own.
        connection.closeDatabase();
        int session = -1;
        int run = -1;
        if (!RecordingOpening::obtainTemporarySession(args, session, run, error)) {
            qWarning().noquote() << "PlotHostWindow::openMarkerListSession - no temporary session:" << error;
            return false;
        }
        markerRun = run;
        markerSession = session;
    }
    runningMode = 1;
    if (markerList->connectToSessionDB(-1, markerSession, markerRun, QString(), false, args) != 0) {
        qWarning().noquote() << "PlotHostWindow::openMarkerListSession - the marker list could not connect.";
        closeMarkerListSession();
        return false;
    }
    markerList->clearMarkerList();
    if (markerList->initMarkerList(-1, markerSession, markerRun, false) != 0) {
        qWarning().noquote() << "PlotHostWindow::openMarkerListSession - the marker list could not be filled.";
        closeMarkerListSession();
        return false;
    }
    markerListOpen = true;
    return true;
}

void PlotHostWindow::closeMarkerListSession()
{
    markerListOpen = false;
    if (markerRun <= 0)
        return;
    if (markerList)
        markerList->clearMarkerList();
    QString error;
    DatabaseConn connection;
    if (connection.openDatabase(viewerDatabaseArgs(), kSessionConnection, false)) {
        QSqlQuery query(connection.database);
        // The session's rows stay for the next recording; only its markers go.
        if (!connection.executePreparedDeleteQuery(QStringLiteral("DELETE FROM markers WHERE sessionWorkUpId = ?"),
                                                   {markerRun}, query, error))
            qWarning().noquote() << "PlotHostWindow::closeMarkerListSession - the temporary session's markers stay:" << error;
    }
    markerRun = -1;
    markerSession = -1;
}

void PlotHostWindow::updateMarkerListRecordingRange()
{
    if (!markerListOpen || plot->recordingBeginTime.is_special() || plot->recordingEndTime.is_special())
        return;
    QString refElec = plot->referenceElectrode;
    markerList->updateFileInformations(-1, markerSession, markerRun, plot->recordingBeginTime, plot->recordingEndTime,
                                       refElec);
}

void PlotHostWindow::closeRecordingAfterMarkerListError()
{
    QMessageBox::critical(this, tr("Markerlist error"),
                          tr("An internal error occured within the markerlist. The actual recording has to be closed."));
    closeMarkerListSession();
    if (showing) {
        pending.clear();
        plot->slot_reset();
        plot->isReset = true;
    }
}
