#pragma once
// KalvoWindow: the spike plug-in's review window. It carries the form with the tables and the
// review range, the EEG plot of the selected cluster and the summary with time line and
// statistics, wires them to one another, owns the review pre-processing thread and decides when
// a new spike EEG or statistics pre-processing is asked for (at most one spike EEG request is
// outstanding; requests arriving meanwhile collapse into one check when it ends). It follows the
// processed range as the calculation proceeds, turns a spike chosen in the table into a GoTo
// message for the viewer, keeps its geometry and filter choices in the settings store
// "KalvoSettings" of the installation and asks before a close ends the plug-in.
//
// The controller creates it, hands over the connection, the run, the covered range and the
// display calibration, then calls `init`. Everything runs on the GUI thread except the
// pre-processing.
#include "DBConnectionArgs.h"
#include "KalvoWindowForm.h"
#include "PluginDBManager.h"
#include "PreProcStatistics.h"
#include "ViewerRecords.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QQueue>
#include <QString>
#include <QVector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <vector>

class EEGPlot;
class PreProcInterface;
class QProgressDialog;
class TimeLine;

// The parameters of one spike EEG request.
struct s_preProcRequest
{
    int clusterID = -1;
    bool clarvo = false;
    bool notch = false;
    float hp = 0.0f;
    float lp = 0.0f;
    bool averaged = false;
    QString montage;
    int numberOfSpikes = 0;
    // The review range in seconds: another range may hold as many of the cluster's spikes but
    // other ones.
    float reviewBegin = -1.0f;
    float reviewEnd = -1.0f;

    // Frequencies within 0.01 Hz and montage names that differ only in letter case are the same.
    bool differsFrom(const s_preProcRequest &other) const;
};

class KalvoWindow : public QDialog, public Ui::KalvoWindow
{
    Q_OBJECT
public:
    explicit KalvoWindow(QWidget *parent = nullptr);
    ~KalvoWindow() override;

    bool init();
    void updateCurrentProcRange(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    void saveSettings();
    void restoreSettings();
    bool createDlgExit();
    void closeExitDialog();
    void finishPreProc();
    void setConnectionArgs(const DBConnectionArgs &args, QString connectionBaseName, int sessionsWorkedUpID);
    void setDatabaseLost(bool lost);
    void setProgressMaximum(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    void initAlreadyProcessedRanges(ProcessedRangeMap ranges, int currentRangeID, bool removeOutside);

    // The GoTo document for the viewer: declaration, getResult of "Kalvo", GoTo with the time
    // and ComeToFront "false", without blanks between the elements.
    static QString goToMessage(const QString &timeToGo);
    // The settings file of the window: "KalvoSettings" in the installation's machine-wide
    // settings folder.
    static QString settingsFilePath();

    QProgressDialog *exitDialog = nullptr;
    boost::posix_time::ptime processedBegin;
    boost::posix_time::ptime processedEnd;
    bool progressBusy = false;
    bool reviewEndFollows = false;
    DBConnectionArgs connectionArgs;
    QString connectionBaseName;
    int sessionsWorkedUpID = 0;
    PreProcInterface *preProcInterface = nullptr;
    bool preProcBusy = false;
    QQueue<bool> pendingRequests;
    bool exitWithoutQuestions = false;
    QByteArray cachedGeometry;
    bool databaseLost = false;
    bool initDone = false;
    float dotsPerCmX = 0.0f;
    float dotsPerCmY = 0.0f;
    s_preProcRequest lastRequest;

signals:
    void sig_sendGUIError(QString error);
    void sig_exitPluginKalvo();
    void sigInitPreProc(int sessionsWorkedUpID, const DBConnectionArgs &connectionArgs, QString connectionBaseName);
    void sigDoPreProcSpikeEEG(float beginReviewTimeRange, float endReviewTimeRange, int spikeCluster, bool clarvo,
                              bool notch, float hp, float lp, bool averaged, QString montage);
    void sigDoPreProcStatistics(float beginReviewTimeRange, float endReviewTimeRange);
    void sigFinishPreProc();
    void sig_preProcInterfaceFinished();
    void sig_updatePlotData(int samplesPerSpike, QVector<int> spikesResultIDs, float samplesPerSecond, double *data,
                            s_channelSetup channelSetup);
    void sig_sendGoTo(QString goTo);

public slots:
    void slotInitFinished();
    void slotError(int severity, QString description);
    void slotPreProcSpikeEEGFinished(int samplesPerSpike, QVector<int> spikesResultIDs, float samplesPerSecond,
                                     QVector<double> data, s_channelSetup channelSetup);
    void slotPreProcStatisticsFinished(QList<s_spikeStatistic> spikeStatistics);
    void slot_createGoToMessage(QString timeToGo);
    void slot_validityChanged(std::vector<int> resultValidityChange, bool isValid);
    void slot_requestPreProcEEG();
    void slot_requestPreProcStatistics();
    void slot_spikeTableUpdateReviewEndTime(boost::posix_time::ptime reviewEnd);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void reject() override;

private:
    bool connectChildren();
    s_preProcRequest currentRequest();
    // Clears the EEG plot before another request: its curves go and it forgets the buffer.
    void clearPlot();
    // Sends `request`, or shows the spike-limit notice instead when its cluster has more than
    // 500 spikes in the review range; it becomes `lastRequest` either way.
    void sendOrRefuse(const s_preProcRequest &request);
    void emptyPendingRequests();
    // 1 for Yes, 0 for any other answer, -1 when the question could not be asked.
    int confirmExit(const QString &question);
    // Whether a stored geometry puts the window on one of the present screens.
    static bool geometryOnPresentScreen(const QByteArray &geometry);
    TimeLine *timeLine() const;
    EEGPlot *eegPlot() const;
};
