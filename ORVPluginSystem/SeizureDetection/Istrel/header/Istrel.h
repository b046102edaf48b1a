#pragma once
// Istrel: the seizure review plug-in. It never calculates: it finds the trend plug-in Cindor's
// run row of the recording, reports its processed period and whether Cindor is still analysing,
// and shows the review window in which the user rates and comments the stored seizure markers.
// While Cindor analyses it follows the processed range every 1000 ms; otherwise it keeps the run
// row's still-alive stamp fresh every 60,000 ms.
//
// Every error passes slot_SendError. A database failure ("Query failed", "Open database
// failed") switches the program into the database-loss state: it is reported once, the window
// stops touching the database and both timers stop, until DatabaseIsRecovered. Other errors are
// forwarded and change nothing else.
#include "PluginBase.h"
#include "PluginDBManager.h"

#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

class SeizureDetectionWindow;

class Istrel : public PluginBase
{
    Q_OBJECT

public:
    explicit Istrel(QStringList arguments);
    ~Istrel() override;

    bool init() override;
    int createUI();
    bool makeConnections();
    void updatePluginIsStillAliveState(boost::posix_time::ptime timeStamp);

    boost::posix_time::ptime processedBegin;
    boost::posix_time::ptime processedEnd;
    SeizureDetectionWindow *seizureDetectionWindow = nullptr;
    PluginDBManager pluginDBManager;
    qint32 sessionWorkUpID = -1;
    QTimer stillAliveTimer;
    QTimer procRangeTimer;

signals:
    void sig_exitReviewOnly();

public slots:
    void slot_SendError(QString text) override;
    int slot_pluginSpecificMessage(QString messageType, QString xmlString) override;
    int slot_sendData(QString dataType, QVector<int> dimensions, QByteArray data) override;
    int slot_pausePlugin() override { return 0; }
    int slot_continuePlugin() override { return 0; }
    void slot_exitPlugin() override;
    void slot_gotErrorFromGUI(QString msg);
    void slot_exitGUISeizureDetection();
    void slot_updateStillAliveTimeOut();
    void slot_requestProcRangeTimeOut();

protected:
    int initPlugin() override;
    int configureBeginTime() override { return 0; }
    int configureHideWindow() override;
    int configureWindow() override;
    int configureShowResults() override { return 0; }
    int configureIsFinished() override { return 0; }
    int configureDatabaseIsRecovered() override;
    int configureAnalysisTimeRange() override { return 0; }
    int configureSelectMarker() override { return 0; }
    int configureChannelSelector() override { return 0; }

private:
    // The rest of initPlugin once the run-row lookup has ended.
    void slot_sessionLookupFinished(bool ok);
    int failInit(const QString &text);
    static bool isDatabaseFailure(const QString &text);
    void bringUp();

    // Set up once for the process: the signal connections and the timer connections.
    bool connectionsMade = false;
    bool stillAliveTimerConnected = false;
    bool procRangeTimerConnected = false;
    // An InitialConfig is being applied (its run-row lookup runs).
    bool initialising = false;
};
