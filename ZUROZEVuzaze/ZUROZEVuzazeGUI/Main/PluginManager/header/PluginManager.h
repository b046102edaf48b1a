#pragma once
// PluginManager: the viewer's one access point to the Dorirazedud. Every plug-in the viewer
// starts, feeds, configures, polls and ends goes through one object of this class, which lives
// on a worker thread of its own and is reached only through queued signals and slots. It speaks
// no wire protocol itself: it loads the client library Pellor at run time (from the application
// folder, by absolute path) and resolves each of its C functions by name at every call. Only
// this thread calls the client, so the connection test and the 30 ms poll never overlap.
//
// Acknowledgements of plug-in specific messages are matched to the message they answer by the
// message identifier the client reports for each request and for each acknowledgement. A
// message is owed an acknowledgement only once it went out, so a message that could not be
// built or sent never shifts the matching of the messages that follow it.
#include "DBConnectionArgs.h"
#include "ViewerCommonRecords.h"

#include <QLibrary>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/optional.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class PluginXMLParser;
class PluginXMLWriter;
class SessionInformation;

// One acknowledgement a plug-in owes: the name of what it confirms ("initialConfig",
// "windowConfig", ...) and the identifier of the message it answers.
struct ExpectedAck
{
    qint64 messageID = 0;
    QString name;
};

// One started plug-in instance, kept in PluginManager::targets under its target identifier.
// It owns its result parser and its message writer.
struct ViewerPluginEntry
{
    ViewerPluginEntry();
    ~ViewerPluginEntry();
    ViewerPluginEntry(ViewerPluginEntry &&) noexcept;
    ViewerPluginEntry &operator=(ViewerPluginEntry &&) noexcept;

    int targetID = 0;
    int sourceID = 0;
    QString productName;
    std::unique_ptr<PluginXMLParser> parser;
    std::unique_ptr<PluginXMLWriter> writer;
    s_viewerparams dataRequest;
    boost::posix_time::ptime analysisBegin;
    boost::posix_time::ptime analysisEnd;
    Rational::Rational<int> samplesPerSecond;
    Rational::Rational<int> blockSeconds;
    int samplesPerBlock = 0;
    QString markerType;
    bool failed = false;
    bool closing = false;
    bool initialised = false;
    bool analysingByItself = false;
    bool reviewOnly = false;
    bool viewerFeedsData = true;
    // The hub reported that the program ended abnormally and forgot it: no exit of it will ever
    // be acknowledged.
    bool programEnded = false;
    // The viewer asked the hub to end the program.
    bool exitSent = false;
    int pendingBlocks = 0;
    std::deque<ExpectedAck> expectedAcks;
};

class PluginManager : public QObject
{
    Q_OBJECT
    friend class PluginManagerTestAccess;

public:
    // interfaceLibraryPath: the client library's absolute path; empty takes "libPellor.so" in
    // the application folder. dataProvider: the recording data provider whose signals and slots
    // the manager connects when its thread starts; null takes the process-wide provider.
    explicit PluginManager(const QString &interfaceLibraryPath = QString(), QObject *dataProvider = nullptr);
    ~PluginManager() override;

    // Set by the main window before the thread starts.
    QString distributorHost;
    QString distributorPort;

    // Written from the main window's thread, read here when a plug-in starts.
    void setStandardElectrodeLabels(const std::vector<QString> &labels);
    void setReferenceElectrode(const QString &label);
    // Closes the session's database connection and stops the progress timer; called in the
    // manager's own thread once its event loop has ended, because their timers can only be
    // stopped there and the manager is deleted from another thread afterwards.
    void closeSessionOnThreadEnd();

    // The mode of a start: 1 asks for a plug-in that only reviews stored results.
    void startUpPluginV2(const QString &productName, const QString &markerType,
                         const boost::posix_time::ptime &selBegin, const boost::posix_time::ptime &selEnd,
                         const boost::optional<unsigned int> &mode);
    int isConnectedToDistributorInternal();
    // The connection state the manager's own thread last found (first connection, reconnection,
    // the connection test, the poll). Safe to read from any thread: the main window asks it
    // before a start instead of calling the client across threads, which would race the poll.
    bool isConnectedToDistributor() const { return connectedToDistributor.load(); }
    // Opens the session's database once; false after a critical log entry.
    bool connectToDatabase();
    bool tryPollOnError(int targetID);

    // The time text of a plug-in message: "yyyy-MM-dd HH:mm:ss", with "." and six digits of
    // microseconds only when the fraction is not zero.
    static QString timeText(const boost::posix_time::ptime &time);
    // The message key under which a plug-in specific message of the type travels, and the
    // acknowledgement its plug-in owes for it.
    static QString messageKey(const QString &messageType);
    static QString expectedAckFor(const QString &messageType);
    // The progress text of a percentage: its integer part and " %", at most "100 %".
    static QString percentText(double percent);
    // The begin of the block that follows one of `samples` samples beginning at `begin`, in a
    // run of blocks stepped from `first` at `samplesPerSecond`: the time of the sample that
    // many whole samples after `first`, to the nearest microsecond. `begin` as the run left it.
    static boost::posix_time::ptime nextBlockBegin(const boost::posix_time::ptime &first,
                                                   const boost::posix_time::ptime &begin,
                                                   const Rational::Rational<int> &samplesPerSecond, int samples);

signals:
    void sig_getData(s_viewerparams params, qulonglong pluginID);
    void sig_setPluginInformation(QString productName);
    void sig_startedUpForTarget(int targetID, QString productName);
    void sig_sendError(int errorVal, QString strID, QString errorMsg = QString());
    void sig_sendMarkerToInsert(viewerMarkerVector insertMarkerList);
    void sig_updateIndicatorLine(QString timeStr);
    void sig_jumpToEEG(QString);
    void sig_selectNearestMarkerAtTimePoint(QString);
    void sig_comeToFront();
    void sig_exitPluginRequested(int targetID);
    void sig_resultsAvailableVeltri(QString, QString, bool isAlreadyAnalzed, int targetID, QString);
    void sig_resultsAvailableVeltriICU(QString, QString, bool isAlreadyAnalzed, int targetID, QString);
    void sig_resultsAvailableOssingUI(QString, QString, bool isAlreadyAnalzed, int targetID, QString);
    void sig_resultsAvailableKalvo(viewerprocessedRanges processedRanges, bool, int targetID, QString);
    void sig_pluginCalculatedPercent(QString val, int targetID);
    void sig_finishControlDialogForTarget(int targetID, QString productName);
    void sig_autoStartUpPluginsZORidarCMD();
    void sig_finishExiting();
    void sig_terminateApplicationDueCriticalError();
    // A problem the user must hear of that does not stop the viewer (a screen calibration value
    // that is not a number), shown by the main window as the data provider's warnings are.
    void sig_showWarning(QString warning);

public slots:
    void slot_connectToORVDistributorFirstTime();
    void slot_connectToORVDistributor();
    void slot_disconnectFromDistributor();
    void slot_unloadInterfaceDLL();

    void slot_startUpPlugin(QString productName, QString markerType, QStringList availableFiles,
                            QStringList unavailableFiles, boost::posix_time::ptime selBegin,
                            boost::posix_time::ptime selEnd);
    void slot_exitPlugin(int targetID);
    void slot_sendMarker(QString markerType, QString marker, int targetID);
    void slot_getData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                      qulonglong pluginID);
    void slot_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                              std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                              boost::posix_time::ptime endTime, FileMontagesMap patientMontages,
                              qulonglong pluginID);

    void slot_pollResult();
    void slot_sendError(int errorVal, qulonglong pluginID, QString errorMsg = QString());

    void slot_updateScrenCalibration();
    void slot_recalcVeltri(int targetID);
    void slot_recalcVeltriICU(int targetID);
    void slot_recalculateKalvo(int targetID);
    void slot_pluginIsReview(int targetID);
    void slot_calculateKalvoFromTimeRange(int targetID, boost::posix_time::ptime analysisBeginTime,
                                          QString analysisBeginTimeStr, boost::posix_time::ptime analysisEndTime,
                                          QString analysisEndTimeStr);
    void slot_calculateVeltriFromLastResult(int targetID, boost::posix_time::ptime newBeginTime,
                                            QString newBeginTimeStr);
    void slot_calculateVeltriICUFromLastResult(int targetID, boost::posix_time::ptime newBeginTime,
                                               QString newBeginTimeStr);
    void slot_pluginWindowTitle(QString pluginWindowTitle);
    void slot_sendKalvoConfigureWindow(int targetID);
    void slot_sendTamrixConfigureWindow(int targetID);
    void slot_sendVeltriConfigureWindow(int targetID);
    void slot_sendVeltriICUConfigureWindow(int targetID);
    void slot_sendOssingUIConfigureWindow(int targetID);
    void slot_sendIsFinished(int targetID);
    void slot_showResultsInVeltri(QString time);
    void slot_selectPluginMarker(QString markerTime);
    void slot_nearestMarkerAtTimePointFinished(QString time);

    void slot_sendSessionInfo(QString sessionID, DBConnectionArgs _connectionArgs, QStringList filesToLoad,
                              QStringList fileModalities);
    void slot_getCurrentProcessingEnd();

private slots:
    // Builds the message of the type with the entry's writer and sends it under its key; the
    // acknowledgement the plug-in owes for it is queued with the message's identifier.
    void sendPluginSpecficMessage(int targetID, QString messageType);

private:
    // The provider's blocks to slot_getData; false when the connection cannot be made.
    bool connectBlocks(QObject *provider);
    // Resolves a client function by name at this call; on failure logs the critical text,
    // and unless told otherwise sets the exit state and asks the viewer to end.
    template <typename Function>
    Function resolve(const char *name, const char *failureText, bool critical = true);
    void enterExitState();
    bool releaseBuffer(void *buffer, const char *context, bool critical = true);

    // Connects and announces the offered plug-in types; 0 connected, 1 refused, -1 stop (a
    // critical failure already handled).
    int connectAndAnnounce(const char *context);
    int distributorPortNumber() const;

    ViewerPluginEntry *entryFor(int targetID);
    bool isReady(int targetID);
    void requestNextBlock(ViewerPluginEntry &entry);
    void markAllFailed();
    void sendCommand(int targetID, const QString &messageType);
    DBConnectionArgs connectionArgsFor(const QString &productName) const;

    // The two calls into the message library, kept in one place.
    bool createMessage(ViewerPluginEntry &entry, const QString &messageType, QString &xml);
    void parseResult(ViewerPluginEntry &entry, const QString &xml);

    void handleAcknowledge(ViewerPluginEntry &entry, const QString &request, bool &endPass);
    void handleSpecificMessageAck(int targetID);
    void handleStringResult(ViewerPluginEntry &entry, bool &endPass);
    void handleBinaryResult(ViewerPluginEntry &entry, bool &endPass);
    void startProcessingEndTimer();
    // The spike plug-in reached 100 %: its entry is closing, then the main window is told.
    void finishSpikeTarget(int targetID, QString productName);
    // Removes the entry of a plug-in that has ended, with the spike progress that only it kept
    // going.
    void forgetTarget(int targetID);

    std::map<int, ViewerPluginEntry> targets;
    double samplingRate = 0;
    boost::posix_time::ptime recordingStart;
    bool nearestMarkerPending = false;
    int lastGoToTarget = 0;
    bool selectMarkerAckPending = false;
    QString pendingGoToTime;
    QString pendingSelectMarker;

private:
    std::unique_ptr<QLibrary> interfaceLibrary;
    QString interfaceLibraryPath;
    void *clientHandle = nullptr;
    std::atomic<bool> connectedToDistributor{false};
    QStringList availableFiles;
    bool inExitState = false;
    QString referenceElectrode;
    QString pluginWindowTitle;
    int unloadRetries = 0;
    QString showResultsTime;
    std::vector<QString> standardElectrodeLabels;
    float dotsPerCmY = 0;
    float dotsPerCmX = 0;
    // The open session (identifier, database, files), the manager's own database connection and
    // the 1000 ms timer that reads the spike plug-in's progress. A child of the manager, so it
    // moves to the worker thread with it.
    SessionInformation *session = nullptr;

    QObject *dataProvider = nullptr;
    // Guards the two members the main window writes from its own thread.
    mutable QMutex handOverLock;
    // The tests' window on the messages that went out and the string results the parser
    // receives; unset in the viewer.
    std::function<void(int targetID, const QString &key, const QString &xml)> messageObserver;
    std::function<void(int targetID, const QString &xml)> resultObserver;
};
