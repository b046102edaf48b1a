#pragma once
// Ambrel: the ICU trend plug-in class, one object per process on the GUI thread. It checks the
// initial configuration, writes the processor set-up for the pipeline runner, starts the
// calculation thread (VeltriICUCalcCore) and, with result storage, the result database thread
// (ResultDBManager), wires them, answers the plug-in specific messages and decides which
// acknowledgements, errors and result infos reach the client:
//
//   - the acknowledgements of the initial configuration and of the messages after it are held
//     until the first result info has been written and, with a window, the window is
//     initialised, in whichever order they come; then each goes out once;
//   - an error naming a failed query or database open is taken as the loss of the database until
//     the client reports it recovered;
//   - a restart at another begin is pause, begin time, continue;
//   - exitPlugin ends the threads one after the other, the reader last, whose end deletes this
//     object and so ends the program.
#include "PluginBase.h"
#include "PluginBaseApp.h"
#include "Rational.h"
#include "VeltriICUResultTypes.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <boost/date_time/posix_time/ptime.hpp>

class ResultDBManager;
class VeltriICUCalcCore;
class VeltriICUWindow;

class Ambrel : public PluginBase
{
    Q_OBJECT

public:
    explicit Ambrel(QStringList arguments);
    ~Ambrel() override;

    bool init() override;

    // One cycle of the pipeline: half a second rounded to whole samples, in seconds.
    static Rational::Rational<int> cycleOf(const Rational::Rational<int> &samplesPerSecond);
    // The processor set-up for the runner.
    static QString processorSetupXml(const QString &algorithmFile, const Rational::Rational<int> &secondsPerCycle,
                                     const QString &modulePath);
    // An ISO date-time text (the T at index 10) as a time; not-a-date-time when it does not read.
    static boost::posix_time::ptime referenceTimeOf(QString text);
    // The window's requests to the result database manager and the manager's results, deletions,
    // processed end and seizure colours to the window; false when a connection fails.
    static bool connectWindowToManager(VeltriICUWindow *window, ResultDBManager *db);

signals:
    void sig_cleanCalcCore();
    void sig_exitDO();
    void sig_updateAbsoluteProcBegin(boost::posix_time::ptime newBeginTime);
    void sig_updatePluginIsCalculatingState(bool isCalculating, boost::posix_time::ptime stillAliveTimeStamp,
                                            unsigned sourceID, unsigned targetID);
    void sig_initDatabaseAndSession(QString _productName, QString _sessionIDCaller,
                                    const DBConnectionArgs &_connectionArgs, boost::posix_time::ptime _beginTime,
                                    boost::posix_time::ptime _processedEndTime, int _targetID);

public slots:
    void slot_processorStarted(bool success);
    void slot_cleanedCalcCore();
    void slot_SendAcknowledge(QString type) override;
    void slot_SendError(QString text) override;
    void slot_exitGUIVeltriICU();
    void slot_gotErrorFromGUI();
    void slot_gotErrorFromGUI(QString text);
    void slot_initGUI(s_OutputConfig aEEGConf, s_OutputConfig hrConf, s_OutputConfig icuConf);
    void slot_sendResultInfo(QString commandStr) override;
    int slot_pluginSpecificMessage(QString messageType, QString xmlString) override;
    int slot_pausePlugin() override;
    int slot_continuePlugin() override;
    void slot_exitPlugin() override;
    void slot_showResultsForSpecifiedTime();
    void slot_databaseAndSessionInitialized();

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

public:
    int createUI();
    int createWorkingThread(QString setupXml);

private:
    // Logs text as critical and reports it.
    void fail(const QString &text);
    // A message refused for what it asks, the run going on as before: the text is reported
    // without the run's state changing (its claim and still-alive stamp stay).
    void refuse(const QString &text);
    // Ends a worker's thread and deletes it.
    static void endWorker(QThread *worker);
    bool isCalculationThreadRunning() const;
    bool isDatabaseThreadRunning() const;
    bool isThisInstanceCalculating() const;
    static bool isDatabaseLossText(const QString &text);
    // The window's and its marker table's share of a database loss and of its recovery.
    void windowDatabaseLost(bool lost);
    // Writes the held acknowledgements.
    void releaseHeldAcknowledgements();
    static boost::posix_time::ptime localNow();
    // A begin time refused for its values: the configuration's times as they were before it (the
    // calculation thread reads the begin when it applies a start offset and configures a new
    // processor), text reported; -1.
    int refuseTimes(const QString &text);

public:
    bool isPaused = false;
    bool isNewBeginTimeReceived = false;
    Rational::Rational<int> secondsPerCycle;
    VeltriICUCalcCore *calcCore = nullptr;
    VeltriICUWindow *window = nullptr;
    ResultDBManager *resultDBManager = nullptr;
    bool isResultInfoSent = false;
    // The plug-in specific messages whose acknowledgements wait for the first result info and
    // the window's set-up.
    int heldAcknowledgements = 0;
    bool isGUIInitialized = false;
    // A WindowConfig came before the window's set-up, which applies it.
    bool isWindowConfigPending = false;
    // The calculation thread reported progress: the run has results, even while the database
    // thread, which takes the same report in its own time, has not come to it yet.
    bool isProgressReported = false;
    QTimer *updateStillAliveTimer = nullptr;
};

class VeltriICUApp : public PluginBaseApp
{
    Q_OBJECT

public:
    VeltriICUApp(int &argc, char **argv)
        : PluginBaseApp(argc, argv)
    {}
    bool init() override;

    Ambrel *plugin = nullptr;
};
