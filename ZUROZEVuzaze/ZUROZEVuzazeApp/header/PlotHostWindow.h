#pragma once
// PlotHostWindow: the viewer's window while the main window is not there yet. It holds the main
// EEG view (plot id 0) over the whole window with the video dock beside it, opens the recordings
// it is given (the command line and second starts), pages with the keys and shows the view's
// errors.
#include "DBConnectionArgs.h"
#include "ViewerCommonRecords.h"

#include <QMainWindow>
#include <QStringList>

#include <map>

class MontageEditor;
class MarkerList;
class Plot;
class PageMarkerStore;
struct DBConnectionArgs;
class VideoPlayerControl;
class VideoPlayerWidget;

class PlotHostWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit PlotHostWindow(QString settingsFolder, QWidget *parent = nullptr);
    ~PlotHostWindow() override;

    bool init();
    bool showInitProgressDialog();
    Plot *mainPlot() const { return plot; }
    PageMarkerStore *markerStore() const { return markers; }
    MarkerList *markerDock() const { return markerList; }
    // The temporary session of the open files in the viewer's database (0 and -1 while none).
    int markerSessionID() const { return markerSession; }
    int markerRunID() const { return markerRun; }
    VideoPlayerWidget *videoDock() const { return videoPlayer; }
    // The montage editor, once it was opened; null before.
    MontageEditor *montageEditor() const { return montageEditorWindow; }
    // The files that the last hand-over or command line named (switches left out).
    QStringList pendingFiles() const { return pending; }

signals:
    void sig_reset();
    void sig_recordingShown();

public slots:
    void slot_openFileFromExplorer(QStringList arguments);
    void slot_initializingFinished(qulonglong id);
    void slot_resetFinished(qulonglong plotID);
    void slot_gotError(int errorVal, QString IDStr, QString errorMsg);
    void slot_showUserError(QString title, QString text);
    // Shows the montage editor (Ctrl+M); every montage it saves reaches the view when it closes.
    void slot_openMontageEditor();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void openPending();
    void loadDatabaseMontages();
    bool addMontageEditorAction();
    bool connectMarkers();
    bool connectVideo();
    void addFileMarkerTypes(const viewerMarkerVector &fileMarkers);

    // ---- The global marker list (PlotHostMarkerList.cpp): the dock beside the EEG, wired to
    // the plot, over a temporary session of the open files in the viewer's own database.
    bool createMarkerList();
    // The viewer's database: the configured one, or the embedded file of the installation.
    DBConnectionArgs viewerDatabaseArgs() const;
    // Opens a temporary session for the files about to be shown and fills the list; false
    // (logged) when the database cannot hold one, and the plot then keeps its markers itself.
    bool openMarkerListSession();
    // Removes the temporary session of the recording that was shown with its markers.
    void closeMarkerListSession();
    void updateMarkerListRecordingRange();
    void closeRecordingAfterMarkerListError();

    QString settingsFolder;
    Plot *plot = nullptr;
    // Stands in for the global marker list: keeps the recording's markers and answers the view.
    PageMarkerStore *markers = nullptr;
    MarkerList *markerList = nullptr;
    // While true the list answers the plot's marker requests and the stand-in keeps quiet.
    bool markerListOpen = false;
    int markerSession = -1;
    int markerRun = -1;
    std::map<QString, s_markerType> markerTypes;
    VideoPlayerControl *videoControl = nullptr;
    VideoPlayerWidget *videoPlayer = nullptr;
    MontageEditor *montageEditorWindow = nullptr;
    QStringList pending;
    bool modulesReady = false;
    bool showing = false;
};
