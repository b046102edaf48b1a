#pragma once
// The Dorirazedud hub object: finds the plug-in programs of the application folder, starts one
// program per started plug-in instance, forwards the client's requests to it as records on its
// standard input, turns its standard output into answers for the client that started it, and
// ends instances on request, on their own request or by force. Everything runs on the one
// thread of the event loop; no operation waits for a program.
#include "ORVDistInputIF.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>

#include <vector>

class QMenu;
class QTimer;
class TerminationSignals;

// The traffic view: one line per request sent to a plug-in and per answer received from one.
// Closing the window only hides it.
class ORVDistributorDebugWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit ORVDistributorDebugWidget(QWidget *parent = nullptr);

protected:
    void closeEvent(QCloseEvent *event) override;
};

// The tray icon; pointing at it shows the listening address.
class TrayIconMessageProvider : public QSystemTrayIcon
{
    Q_OBJECT

public:
    TrayIconMessageProvider(const QHostAddress &address, quint16 port, QObject *parent = nullptr);
    bool event(QEvent *event) override;

private:
    QHostAddress address;
    quint16 port;
};

class ORVDistributor : public ORVDistInputIF
{
    Q_OBJECT

public:
    // The program table: plug-in type -> program file name, and the product names that are
    // other names of "Veltri".
    static const QMap<QString, QString> &programTable();

    ORVDistributor(const char *ipAddress, const char *ipPort, const char *ipPortEnd, bool anotherInstanceRunning);
    ~ORVDistributor() override;

    // Starts the server, the timers and ends stale plug-in programs. False with a text when the
    // hub cannot run.
    bool start(QString &error);

    // Finds the plug-in programs and creates the tray icon where the desktop has a tray. False
    // when no plug-in program was found.
    bool loadAvailablePlugins();

    void waitAndProcessEvents(int milliseconds) override;
    QHash<PluginPair, QStringList> getRunningPlugins() override;
    void setTrayIconColor(QColor color) override;
    QString getAvailablePluginTypes() override;
    QProcess *findPluginProcess(qulonglong sourceID, qulonglong targetID) override;
    bool beginDataBlock(const SendDataHead &head) override;
    void continueDataBlock(quint32 sourceID, quint32 targetID, const char *data, int count) override;
    void endDataBlock(quint32 sourceID, quint32 targetID, bool complete) override;

    // The text of the tray's status balloon.
    QString statusText();
    // The text of the running-plug-ins box.
    QString runningPluginsText() const;
    ORVDistributorDebugWidget *trafficWidget() const { return trafficView; }
    bool hasTrayIcon() const { return trayIcon != nullptr; }

    void setPluginState(quint32 sourceID, quint32 targetID, const QString &state);
    void addTrafficLine(bool received, const QString &name, quint32 sourceID, quint32 targetID);

    bool sendResultString(const QString &text, quint32 sourceID, quint32 targetID);
    bool sendResultBinary(quint32 sourceID, quint32 targetID, const QByteArray &data);

    // Plug-in program file names as this platform writes them.
    static QString programFileName(const QString &baseName);

    // How many checks a program gets to end after its exit record, one per second.
    static constexpr int kExitChecks = 60;
    static constexpr int kExitRequestTimeoutMs = 5000;
    static constexpr int kStartTimeoutMs = 10000;
    // How long the programs get to end after their exit records when the hub itself ends.
    static constexpr int kShutdownGraceMs = 10000;

signals:
    // The hub has begun to end: it serves no new start any more, though its programs still
    // have their grace time and its port and lock are still held.
    void sig_ending();

public slots:
    void slot_trayIconActivated(QSystemTrayIcon::ActivationReason reason) override;
    bool slot_createInstance(qulonglong sourcePluginID, qulonglong targetPluginID, QString productName,
                             qint64 startupMessageID, bool isOnlineFlag) override;
    bool slot_pausePlugin(qulonglong sourcePluginID, qulonglong targetPluginID) override;
    bool slot_continuePlugin(qulonglong sourcePluginID, qulonglong targetPluginID) override;
    bool slot_resetPlugin(qulonglong sourcePluginID, qulonglong targetPluginID) override;
    bool slot_exitPlugin(qulonglong sourcePluginID, qulonglong targetPluginID) override;
    bool slot_requestPluginInfo(qulonglong sourcePluginID, qulonglong targetPluginID) override;
    bool slot_sendData(QString dataType, int numdims, uint *dimensions, int bytes, char *data,
                       qulonglong sourcePluginID, qulonglong targetPluginID, qlonglong messageID) override;
    bool slot_sendMarker(QString markerString, QString markerType, qulonglong sourcePluginID,
                         qulonglong targetPluginID) override;
    bool slot_sendPluginSpecificMessage(QString messageType, QString xmlstring, qulonglong sourcePluginID,
                                        qulonglong targetPluginID, qlonglong messageID) override;
    bool slot_getWaitABit(int &seconds, qulonglong sourcePluginID, qulonglong targetPluginID) override;
    bool slot_SendAcknowledge(uint sourceID, uint targetID, qlonglong messageID, QString messageType) override;
    bool slot_SendError(uint sourceID, uint targetID, QString messageType) override;
    bool slot_RequestExit(uint sourceID, uint targetID);
    void slot_statusRequest();
    void slot_runningPlugins();
    void slot_exitPluginTimeouted();
    void slot_checkExitPluginTimeouted();
    void slot_pluginFinished(int exitCode, QProcess::ExitStatus exitStatus) override;
    void slot_pluginReadyReadStandardError() override;
    void slot_pluginReadyReadStandardOutput() override;
    void slot_pluginError(QProcess::ProcessError error) override;
    void slot_pluginErrorOccured(QProcess::ProcessError error);
    void slot_pluginStarted();
    void slot_availablePlugins();
    // SIGTERM or SIGINT: the hub ends its plug-in programs in order and quits with 0.
    void slot_terminationRequested(int signalNumber);

protected:
    void endPluginsAndQuit(int code) override;

private:
    // Waits for the programs to end after their exit records, kills what is left once the
    // grace time has passed, then ends the event loop.
    void shutdownStep();

    bool createTrayIcon();
    // The file a plug-in program path leads to when it is a runnable file of the application
    // folder (directly or through links); empty otherwise.
    QString resolvePluginProgram(const QString &program) const;
    PluginProcessRecord *recordOf(QProcess *process) const;
    PluginProcessRecord *recordOf(quint32 sourceID, quint32 targetID) const;
    // Writes one record to the program's standard input; false when the write fails. While a
    // data block is written piece by piece, the record waits until the block is complete.
    bool writeRecord(QProcess *process, const QByteArray &record);
    // True, with the error answered, when a data block's type cannot be written as a field.
    bool refuseDataType(const QString &dataType, quint32 sourceID, quint32 targetID);
    // The error answered when a data block cannot be written to the program.
    void reportDataWriteFailure(quint32 sourceID, quint32 targetID);
    // Reads and forwards what the program wrote; also run when it has ended, before its end is
    // reported, so its last results reach the client first.
    void readStandardOutput(PluginProcessRecord &record);
    void readStandardError(PluginProcessRecord &record);
    void removeRecord(quint32 sourceID, quint32 targetID);
    // Sets the exit request timer to the earliest waiting request, or stops it.
    void scheduleExitRequests();
    void failStart(PluginProcessRecord &record, const QString &reason);
    // Ends the program of a record that was replaced, without a word to any client.
    void retireProcess(QProcess *process, quint32 sourceID, quint32 targetID);

    QString appDir;
    ORVDistributorDebugWidget *trafficView = nullptr;
    TrayIconMessageProvider *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;
    QMessageBox runningPluginsBox;
    QTimer *exitRequestTimer = nullptr;
    QTimer *exitCheckTimer = nullptr;
    QIcon blueIcon;
    QIcon redIcon;
    // Programs of replaced records that were sent their exit record and still run: the hub that
    // ends waits for them as for the others.
    std::vector<QPointer<QProcess>> retiredProcesses;
    TerminationSignals *terminationSignals = nullptr;
    QTimer *shutdownTimer = nullptr;
    qint64 shutdownDeadline = 0;
    int shutdownCode = 0;
    bool shuttingDown = false;
};
