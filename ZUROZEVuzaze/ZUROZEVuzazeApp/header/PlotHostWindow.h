#pragma once
// PlotHostWindow: the viewer's window while the main window is not there yet. It holds the main
// EEG view (plot id 0) over the whole window, opens the recordings it is given (the command line
// and second starts), pages with the keys and shows the view's errors.
#include "ViewerCommonRecords.h"

#include <QMainWindow>
#include <QStringList>

class Plot;
class VideoPlayerControl;

class PlotHostWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit PlotHostWindow(QString settingsFolder, QWidget *parent = nullptr);
    ~PlotHostWindow() override;

    bool init();
    bool showInitProgressDialog();
    Plot *mainPlot() const { return plot; }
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

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void openPending();
    void loadDatabaseMontages();

    QString settingsFolder;
    Plot *plot = nullptr;
    VideoPlayerControl *videoControl = nullptr;
    QStringList pending;
    bool modulesReady = false;
    bool showing = false;
};
