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
class Plot;
class PageMarkerStore;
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
    // The database of the montages: the configured one, else the embedded default.
    DBConnectionArgs montageDatabaseArgs() const;
    bool addMontageEditorAction();
    bool connectMarkers();
    bool connectVideo();
    void addFileMarkerTypes(const viewerMarkerVector &fileMarkers);

    QString settingsFolder;
    Plot *plot = nullptr;
    // Stands in for the global marker list: keeps the recording's markers and answers the view.
    PageMarkerStore *markers = nullptr;
    std::map<QString, s_markerType> markerTypes;
    VideoPlayerControl *videoControl = nullptr;
    VideoPlayerWidget *videoPlayer = nullptr;
    MontageEditor *montageEditorWindow = nullptr;
    QStringList pending;
    bool modulesReady = false;
    bool showing = false;
};
