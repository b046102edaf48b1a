#pragma once
// The request side of the Dorirazedud hub: decodes every OSC packet a client connection sends,
// checks its arguments, hands the work to the operations ORVDistributor implements and answers
// the client. It keeps the routing table that ties every plug-in instance, named by the pair
// (sourceID, targetID), to the client connection that started it. See ORVDistOscCodec.h for the
// wire protocol.
#include "ORVDistCommands.h"
#include "PluginLineProtocol.h"
#include "SendDataStream.h"

#include <QAbstractSocket>
#include <QColor>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTextCodec>

#include <map>
#include <memory>

class OscServer;
class QSslSocket;

namespace osc {
class ReceivedMessage;
class ReceivedBundle;
class ReceivedMessageArgumentStream;
}  // namespace osc

// A plug-in instance: (sourceID, targetID), ordered by sourceID, then targetID.
using PluginPair = QPair<quint32, quint32>;

inline PluginPair pluginPair(qulonglong sourceID, qulonglong targetID)
{
    return PluginPair(quint32(sourceID), quint32(targetID));
}

// One started plug-in instance. The record does not own the process object: it is released
// once the process has ended and its last signal has been delivered.
struct PluginProcessRecord
{
    quint64 targetID = 0;
    quint64 sourceID = 0;
    QProcess *process = nullptr;
    QString state = QStringLiteral("starting");
    int exitCountdown = 60;
    bool exitRequested = false;
    // The program asked to be ended: unless its client answers, it is ended at this time
    // (milliseconds of a steady clock; 0 when no request waits).
    qint64 exitRequestDeadline = 0;

    // The start-up waits for the program to run before it is acknowledged.
    bool startupPending = true;
    qint64 startupMessageID = 0;
    bool startupIsOnline = true;
    QString productName;
    // The hub ended the program after its exit time-out: its end counts as an exit.
    bool killedByHub = false;
    // Standard output that has not formed a complete record yet.
    PluginLine::OutputReader output;
    // Standard error is decoded read by read: a character whose bytes a read cut keeps its first
    // bytes here until the rest arrives.
    QTextCodec::ConverterState errorDecoding;
    // A data block is being written piece by piece: other records wait in heldRecords until it
    // is complete, so that none lands inside it. dataBlockFailed: a piece could not be written.
    bool dataBlockOpen = false;
    bool dataBlockFailed = false;
    QByteArray heldRecords;
};

class ORVDistInputIF : public QObject, public FrameStreamSink
{
    Q_OBJECT

public:
    ORVDistInputIF(const char *ipAddress, const char *ipPort, const char *ipPortEnd, bool anotherInstanceRunning);
    ~ORVDistInputIF() override;

    // Starts the server (in multi-user mode on the first free port of the range, which it
    // publishes). False with a text when it does not listen.
    bool createOSCServer(QString &error);
    bool connectSignalsOfOSCServer();

    // Encodes the command, owns and destroys it, and writes it to the connection the pair is
    // routed to. False when it cannot be encoded, the pair has no route, or the write fails.
    bool SendOscMessage(commandBase *command, int sourceID, int targetID);

    void removePluginRoutes(qulonglong sourceID, qulonglong targetID);

    // The routing table and flags, for the supervision and for tests.
    QSslSocket *routeOf(qulonglong sourceID, qulonglong targetID) const;
    bool isOnline(qulonglong sourceID, qulonglong targetID) const;

    quint16 listenPort() const { return ipPort; }
    QHostAddress listenAddress() const { return ipAddress; }
    bool isMultiUser() const { return ipPortEnd != 0; }

    // The device identification text answered to "/askUDI".
    static QString buildUdiText();

    // The bundle nesting the hub follows; deeper bundles are refused as malformed, so that a
    // packet cannot drive the decoder's recursion through the stack.
    static constexpr int kMaxBundleDepth = 8;

    // Operations ORVDistributor implements.
    virtual void waitAndProcessEvents(int milliseconds) = 0;
    virtual QHash<PluginPair, QStringList> getRunningPlugins() = 0;
    virtual void setTrayIconColor(QColor color) = 0;
    virtual QString getAvailablePluginTypes() = 0;
    virtual QProcess *findPluginProcess(qulonglong sourceID, qulonglong targetID) = 0;

    // A data block written to the plug-in while its bytes arrive (see SendDataStream.h): begin
    // writes the record's head (false when the pair has no program or the write fails), the
    // data follows piece by piece, end closes the record. An incomplete block (the client's
    // connection ended inside it) leaves the program with a record it cannot finish.
    virtual bool beginDataBlock(const SendDataHead &head) = 0;
    virtual void continueDataBlock(quint32 sourceID, quint32 targetID, const char *data, int count) = 0;
    virtual void endDataBlock(quint32 sourceID, quint32 targetID, bool complete) = 0;

public slots:
    virtual void slot_trayIconActivated(QSystemTrayIcon::ActivationReason reason) = 0;
    // Starts the program of the product; true once it is launched and recorded. Its start-up is
    // acknowledged to the client when the program runs (startupMessageID, isOnlineFlag).
    virtual bool slot_createInstance(qulonglong sourcePluginID, qulonglong targetPluginID, QString productName,
                                     qint64 startupMessageID, bool isOnlineFlag) = 0;
    virtual bool slot_pausePlugin(qulonglong sourcePluginID, qulonglong targetPluginID) = 0;
    virtual bool slot_continuePlugin(qulonglong sourcePluginID, qulonglong targetPluginID) = 0;
    virtual bool slot_resetPlugin(qulonglong sourcePluginID, qulonglong targetPluginID) = 0;
    virtual bool slot_exitPlugin(qulonglong sourcePluginID, qulonglong targetPluginID) = 0;
    virtual bool slot_requestPluginInfo(qulonglong sourcePluginID, qulonglong targetPluginID) = 0;
    virtual bool slot_sendData(QString dataType, int numdims, uint *dimensions, int bytes, char *data,
                               qulonglong sourcePluginID, qulonglong targetPluginID, qlonglong messageID) = 0;
    virtual bool slot_sendMarker(QString markerString, QString markerType, qulonglong sourcePluginID,
                                 qulonglong targetPluginID) = 0;
    virtual bool slot_sendPluginSpecificMessage(QString messageType, QString xmlstring, qulonglong sourcePluginID,
                                                qulonglong targetPluginID, qlonglong messageID) = 0;
    virtual bool slot_getWaitABit(int &seconds, qulonglong sourcePluginID, qulonglong targetPluginID) = 0;
    virtual bool slot_SendAcknowledge(uint sourceID, uint targetID, qlonglong messageID, QString messageType) = 0;
    virtual bool slot_SendError(uint sourceID, uint targetID, QString messageType) = 0;
    virtual void slot_pluginFinished(int exitCode, QProcess::ExitStatus exitStatus) = 0;
    virtual void slot_pluginReadyReadStandardError() = 0;
    virtual void slot_pluginReadyReadStandardOutput() = 0;
    virtual void slot_pluginError(QProcess::ProcessError error) = 0;

    // The user's exit from the tray menu: the plug-in programs are ended before the loop ends.
    void slot_exit();

private slots:
    void slot_OscPacketReceived(char *buf, int size, QSslSocket *socket);
    void slot_error(QAbstractSocket::SocketError socketError);
    void slot_connectionTerminated(QSslSocket *socket);
    void slot_exit(int code);

protected:
    // Ends the event loop with `code`; the hub first ends its plug-in programs.
    virtual void endPluginsAndQuit(int code);

    // The server's streamed data blocks.
    bool streamBegin(QSslSocket *socket, const SendDataHead &head) override;
    void streamData(QSslSocket *socket, const char *data, int count) override;
    void streamEnd(QSslSocket *socket, bool complete) override;

    // Packet entry. A packet oscpack cannot parse throws; the caller closes the connection.
    bool ProcessPacket(const char *data, int size, QSslSocket *socket);
    bool ProcessBundle(const osc::ReceivedBundle &bundle, QSslSocket *socket, int depth);
    bool ProcessMessage(const osc::ReceivedMessage &message, QSslSocket *socket);

    bool processStartupPluginV2(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket);
    bool processStartupPlugin(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket);
    void startPluginInstance(QSslSocket *socket, quint32 sourceID, quint32 targetID, const QString &productName,
                             qint64 messageID, bool online, const QString &missingPluginText);
    bool processSendData(const osc::ReceivedMessage &message, QSslSocket *socket);
    bool processSendPluginSpecificMessage(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket);
    bool processSendMarker(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket);
    bool processPausePlugin(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket);
    bool processContinuePlugin(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket);
    bool processResetPlugin(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket);
    bool processExitPlugin(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket);
    bool processAskAvailablePlugins(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket);
    bool processRequestPluginInfo(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket);
    bool processAskUDI(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket);

    // The requests that carry the pair and a message identifier and call one operation.
    struct SimpleRequest
    {
        const char *name;         // also the prefix of the error answer
        bool endTest;             // surplus arguments are refused
        bool failureAsOther;      // an operation's failure is answered with the name alone
        const char *acknowledge;  // the acknowledged type on success, or nullptr
        bool (ORVDistInputIF::*operation)(qulonglong, qulonglong);
    };
    bool processSimpleRequest(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket,
                              const SimpleRequest &request);

    // The answer to a request that failed: "/error" on the connection that asked, whichever
    // connection the pair is routed to (the owner of a pair must not hear of another's attempt).
    void answerRequestError(QSslSocket *socket, quint32 sourceID, quint32 targetID, const QString &text);
    // Empty when the asking connection may act on the pair: it is routed to it, or to nobody.
    QString checkOwnership(QSslSocket *socket, quint32 sourceID, quint32 targetID) const;

    std::map<PluginPair, bool> isOnlineFlags;
    // The pair each connection is streaming a data block to, and the program the block began
    // for: when that program has ended, the rest of the block is dropped, whichever program
    // the pair has by then.
    struct DataStream
    {
        PluginPair pair;
        QPointer<QProcess> process;
    };
    std::map<QSslSocket *, DataStream> dataStreams;
    std::map<PluginPair, QSslSocket *> pluginSockets;
    std::map<PluginPair, std::unique_ptr<PluginProcessRecord>> pluginProcesses;
    QMap<QString, QString> pluginPrograms;
    quint16 ipPortEnd = 0;
    std::unique_ptr<OscServer> oscServer;
    quint16 ipPort = 0;
    QHostAddress ipAddress;
    QString ipAddressText;  // as configured
    bool anotherInstanceRunning = false;
    // The port this hub published for the user's viewer; 0 when it published none.
    quint16 publishedPort = 0;
    bool userExitRequested = false;
};
