#pragma once
// Cindor: the plug-in object of the trend plug-in program, one per process, living in the main
// thread. It owns the calculation core (its own thread), the result database manager (its own
// thread, only when results are stored in the database) and the seizure marker handler (main
// thread), wires every signal between them, and answers the Dorirazedud's commands and messages.
//
// The InitialConfig's acknowledgement comes from the calculation core once the processor is
// configured, and goes out only once the plug-in is ready to show results: the result database
// manager has reported the session's result info (or nothing is stored), and, with GUIEnabled,
// the display set-up has run. Until then it is held back, as are the acknowledgements of the
// messages after it; then each goes out once.
//
// With GUIEnabled the plug-in shows the trend window (VeltriWindow, main thread), which reads the
// stored results through the result database manager; the window's set-up, once the manager
// knows the session, is part of the gate.
#include "PluginBase.h"
#include "Rational.h"
#include "VeltriResultTypes.h"

#include "DBConnectionArgs.h"

#include <QString>
#include <QStringList>

class QTimer;
class ResultDBManager;
class SeizureMarkerHandler;
class VeltriCalcCore;
class VeltriWindow;

class Cindor : public PluginBase
{
    Q_OBJECT

public:
    explicit Cindor(QStringList arguments);
    ~Cindor() override;

    bool init() override;
    // Creates and starts the worker threads and makes every connection; 0, or -1 (reported) with
    // no worker left running.
    int createWorkingThread(QString setupXml);
    // The processor-setup XML for an algorithm file, a cycle length and a modules folder.
    static QString processorSetupXml(const QString &algorithmPath, const Rational::Rational<int> &secondsPerCycle,
                                     const QString &modulesPath);
    // The cycle of about half a second at a rate: round(rate / 2) samples; false when the rate is
    // not positive.
    static bool cycleOfRate(const Rational::Rational<int> &samplesPerSecond, Rational::Rational<int> &secondsPerCycle);

    VeltriCalcCore *calculationCore() const { return calcCore; }
    ResultDBManager *databaseManager() const { return resultDBManager; }
    VeltriWindow *trendWindow() const { return window; }

signals:
    void sig_cleanCalcCore();
    void sig_exitDO();
    void sig_updateAbsoluteProcBegin(boost::posix_time::ptime newBeginTime);
    void sig_startGapFilling();
    void sig_updatePluginIsCalculatingState(bool isCalculating, boost::posix_time::ptime stillAliveTimeStamp, uint,
                                            uint);
    void sig_initDatabaseAndSession(QString _productName, QString _sessionIDCaller,
                                    const DBConnectionArgs &_connectionArgs, boost::posix_time::ptime _beginTime,
                                    boost::posix_time::ptime _processedEndTime, int _targetID);

public slots:
    void slot_processorStarted(bool success);
    void slot_cleanedCalcCore();
    void slot_SendAcknowledge(QString text) override;
    void slot_SendError(QString text) override;
    void slot_initGUI(s_OutputConfig aeegConfig, s_OutputConfig hrConfig);
    void slot_sendResultInfo(QString commandStr) override;
    int slot_pluginSpecificMessage(QString messageType, QString xmlString) override;
    int slot_pausePlugin() override;
    int slot_continuePlugin() override;
    void slot_exitPlugin() override;
    void slot_showResultsForSpecifiedTime();
    void slot_databaseAndSessionInitialized();
    void slot_exitGUIVeltri();
    void slot_gotErrorFromGUI();
    void slot_gotErrorFromGUI(QString text);

private slots:
    void slot_updateStillAliveTimeOut();

protected:
    int initPlugin() override;
    int configureBeginTime() override;
    int configureHideWindow() override;
    int configureWindow() override;
    int configureShowResults() override;
    int configureIsFinished() override;
    int configureDatabaseIsRecovered() override;
    int configureAnalysisTimeRange() override;
    int configureSelectMarker() override;
    int configureChannelSelector() override;
    QString blockRefusal(const QString &dataType, const QVector<int> &dimensions, const QByteArray &data) const override;

private:
    // Logs text as critical and reports it through slot_SendError.
    void fail(const QString &text);
    // A message refused for what it asks, the run going on as before: the text is reported
    // without the run's state changing (its claim and still-alive stamp stay).
    void refuse(const QString &text);
    // Ends a worker's thread (waiting for it) and deletes the object.
    static void stopAndDelete(QThread *worker);
    bool managerRunning() const;
    void reportCalculatingState(bool calculating);
    int createUI();
    // The window's and its marker table's share of a database loss.
    void windowDatabaseLost();
    // Writes the held acknowledgements.
    void releaseHeldAcknowledgements();
    // A begin time refused for its values: the configuration's times as they were before it
    // (the calculation core and the next begin time read them), text reported; -1.
    int refuseTimes(const QString &text);

    bool paused = false;
    bool newBeginTimeReceived = false;
    Rational::Rational<int> secondsPerCycle;
    VeltriCalcCore *calcCore = nullptr;
    VeltriWindow *window = nullptr;
    ResultDBManager *resultDBManager = nullptr;
    SeizureMarkerHandler *seizureMarkerHandler = nullptr;
    bool resultInfoSent = false;
    // The plug-in specific messages whose acknowledgements wait for the session's result info
    // and the display set-up.
    int heldAcknowledgements = 0;
    bool guiInitialized = false;
    // A WindowConfig came before the window's set-up, which applies it.
    bool windowConfigPending = false;
    // The calculation thread reported progress: the run has results, even while the database
    // thread, which takes the same report in its own time, has not come to it yet.
    bool progressReported = false;
    QTimer *updateStillAliveTimer = nullptr;
};
