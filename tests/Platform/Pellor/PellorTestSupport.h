#pragma once
// What the client library's tests share: the library loaded as its callers load it, the
// throw-away certificates installed where the library looks for them, and the stand-in
// Dorirazedud of tests/fixtures/pellor_peer.py driven through its standard input and output.
#include "PellorLibrary.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace PellorTest {

// The folder of certificates made at build time (ca, hub, client, other_*, clientonly_hub).
QString certificateDir();
QString certificate(const QString &name);

// Copies ca.pem, client.pem and client.key of the given prefix ("" or "other_") into the default
// place below the machine-wide data folder (as ca.crt, client.crt, client.key).
void installClientFiles(const QString &caPrefix = QString(), const QString &clientPrefix = QString());

// The functions of the loaded library, resolved once for the tests' convenience.
struct Api {
    orvCreateORVInterfaceObj_t create = nullptr;
    orvDestroyORVInterfaceObj_t destroy = nullptr;
    orvConnectToDistributor_t connect = nullptr;
    orvDisconnectFromDistributor_t disconnect = nullptr;
    orvIsConnected_t isConnected = nullptr;
    orvStartUpPluginV2_t startUp = nullptr;
    orvExitPlugin_t exitPlugin = nullptr;
    orvSendData_t sendData = nullptr;
    orvSendMarker_t sendMarker = nullptr;
    orvSendPluginSpecificMessage_t sendMessage = nullptr;
    orvRequestPluginInfo_t requestInfo = nullptr;
    orvPollResult_t poll = nullptr;
    orvReadResultString_t readString = nullptr;
    orvReadResultBinary_t readBinary = nullptr;
    orvFreeMemory_t freeMemory = nullptr;
    orvLastRequestID_t lastRequestID = nullptr;
    orvLastPolledID_t lastPolledID = nullptr;
};
// Loads the library of the build's application folder; false with the reason.
bool loadApi(Api &api, QString &error);

// Polls until a text arrives (true) or timeoutMs pass; result is the last poll's result.
bool pollText(const Api &api, void *handle, int sourceID, int targetID, QString &text,
              int &result, int timeoutMs = 10000);

class Peer
{
public:
    explicit Peer(const QStringList &arguments = QStringList());
    ~Peer();
    bool started() const { return port > 0; }
    int listenPort() const { return port; }

    // The next event (in order of arrival, each taken once) for which accept is true.
    QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &accept,
                        int timeoutMs = 20000);
    QJsonObject nextFrame(const QString &address, int timeoutMs = 20000);
    QJsonObject nextEvent(const QString &name, int timeoutMs = 20000);

    // Commands; true when the peer carried them out.
    bool send(const QString &address, const QJsonArray &args);
    bool sendRaw(const QByteArray &bytes, const QList<int> &pieces = QList<int>());
    // Several messages ({"address": a, "args": [...]} each) framed and written together, or in
    // pieces of the given sizes with a pause between them.
    bool sendMessages(const QJsonArray &messages, const QList<int> &pieces = QList<int>());
    bool closeConnection();

private:
    bool command(const QJsonObject &command);
    void readLines(int timeoutMs);

    std::unique_ptr<QProcess> process;
    QList<QJsonObject> events;
    QByteArray partial;
    int port = 0;
};

// Arguments of the peer for the usual installation: hub certificate of the first authority,
// client certificates verified against it, the given plug-in list.
QStringList hubArguments(const QString &plugins = QStringLiteral("Kalvo;Veltri"),
                         const QString &hubPrefix = QStringLiteral("hub"));

QJsonArray args(std::initializer_list<QJsonArray> list);
QJsonArray arg(const char *tag, qint64 value);
QJsonArray arg(const char *tag, const QString &value);

}  // namespace PellorTest
