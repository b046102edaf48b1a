// The hub's TLS server in this process: what a connection costs before it has authenticated,
// and how many such connections it keeps; and the request side over it when a peer resets its
// connection under a request.
#include "HubTestSupport.h"
#include "HubTlsSettings.h"
#include "ORVDistInputIF.h"
#include "OscServer.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QtEndian>

#include <functional>
#include <memory>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

template <typename Condition>
bool spinUntil(Condition condition, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

HubTlsFiles hubTlsFiles()
{
    const HubTest::CertificateSet &set = HubTest::installationCertificates();
    HubTlsFiles files;
    files.authority = set.authority;
    files.certificate = set.folder + QStringLiteral("/Dorirazedud.crt");
    files.privateKey = set.folder + QStringLiteral("/Dorirazedud.key");
    return files;
}

// A client with the installation's certificate, encrypted to the port.
bool connectClient(QSslSocket &client, quint16 port)
{
    const HubTest::CertificateSet &set = HubTest::installationCertificates();
    QSslConfiguration configuration = client.sslConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(set.authority));
    configuration.setLocalCertificate(QSslCertificate::fromPath(set.certificate).value(0));
    QFile keyFile(set.privateKey);
    if (!keyFile.open(QIODevice::ReadOnly)) return false;
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    configuration.setProtocol(QSsl::TlsV1_3);
    client.setSslConfiguration(configuration);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    return spinUntil([&] { return client.isEncrypted(); });
}

TEST(HubServer, SilentPeersCostNoFrameBufferAndAreBounded)
{
    const HubTlsFiles files = hubTlsFiles();
    OscServer server(QStringLiteral("127.0.0.1"), 0);
    QString error;
    ASSERT_TRUE(server.loadTls(files, error)) << qPrintable(error);
    server.initializeOscServer();
    ASSERT_TRUE(server.isListening);

    // More peers than may be in their handshake at once; none of them begins it.
    const int silentCount = SslServer::kMaxHandshakingConnections + 8;
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < silentCount; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, server.serverPort());
        ASSERT_TRUE(spinUntil([&] { return silent.back()->state() == QAbstractSocket::ConnectedState; }));
    }
    int closed = 0;
    ASSERT_TRUE(spinUntil([&] {
        closed = 0;
        for (const auto &peer : silent) closed += peer->state() == QAbstractSocket::UnconnectedState;
        return closed >= silentCount - SslServer::kMaxHandshakingConnections;
    })) << closed;
    EXPECT_LE(server.handshakingConnections(), SslServer::kMaxHandshakingConnections);
    EXPECT_EQ(server.frameBufferBytes(), 0);
    // The oldest were closed, the newest kept.
    EXPECT_EQ(silent.front()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(silent.back()->state(), QAbstractSocket::ConnectedState);

    // A client with the installation's certificate still gets through, and only its connection
    // holds a frame buffer.
    QSslSocket client;
    ASSERT_TRUE(connectClient(client, server.serverPort())) << qPrintable(client.errorString());
    ASSERT_TRUE(spinUntil([&] { return server.frameBufferBytes() > 0; }));
    EXPECT_EQ(server.frameBufferBytes(), 100000);
}

// The request side over a real server, with no plug-in programs: every start fails. Just before
// it fails, `beforeFailing` runs with the hub's end of the asking connection.
class NoProgramsHub : public ORVDistInputIF
{
public:
    NoProgramsHub() : ORVDistInputIF("127.0.0.1", "0", nullptr, false) {}

    bool listen(QString &error)
    {
        oscServer.reset(new OscServer(QStringLiteral("127.0.0.1"), 0));
        if (!oscServer->loadTls(hubTlsFiles(), error)) return false;
        oscServer->initializeOscServer();
        return oscServer->isListening && connectSignalsOfOSCServer();
    }
    quint16 port() const { return oscServer->serverPort(); }
    int connectionCount() const { return oscServer->connectionCount(); }

    std::function<void(QSslSocket *)> beforeFailing;

    bool slot_createInstance(qulonglong sourceID, qulonglong targetID, QString, qint64, bool) override
    {
        if (beforeFailing) beforeFailing(routeOf(sourceID, targetID));
        return false;
    }

    void waitAndProcessEvents(int) override {}
    QHash<PluginPair, QStringList> getRunningPlugins() override { return {}; }
    void setTrayIconColor(QColor) override {}
    QString getAvailablePluginTypes() override { return QString(); }
    QProcess *findPluginProcess(qulonglong, qulonglong) override { return nullptr; }
    bool beginDataBlock(const SendDataHead &) override { return false; }
    void continueDataBlock(quint32, quint32, const char *, int) override {}
    void endDataBlock(quint32, quint32, bool) override {}
    void slot_trayIconActivated(QSystemTrayIcon::ActivationReason) override {}
    bool slot_pausePlugin(qulonglong, qulonglong) override { return false; }
    bool slot_continuePlugin(qulonglong, qulonglong) override { return false; }
    bool slot_resetPlugin(qulonglong, qulonglong) override { return false; }
    bool slot_exitPlugin(qulonglong, qulonglong) override { return true; }
    bool slot_requestPluginInfo(qulonglong, qulonglong) override { return false; }
    bool slot_sendData(QString, int, uint *, int, char *, qulonglong, qulonglong, qlonglong) override { return false; }
    bool slot_sendMarker(QString, QString, qulonglong, qulonglong) override { return false; }
    bool slot_sendPluginSpecificMessage(QString, QString, qulonglong, qulonglong, qlonglong) override { return false; }
    bool slot_getWaitABit(int &, qulonglong, qulonglong) override { return false; }
    bool slot_SendAcknowledge(uint, uint, qlonglong, QString) override { return false; }
    bool slot_SendError(uint, uint, QString) override { return false; }
    void slot_pluginFinished(int, QProcess::ExitStatus) override {}
    void slot_pluginReadyReadStandardError() override {}
    void slot_pluginReadyReadStandardOutput() override {}
    void slot_pluginError(QProcess::ProcessError) override {}
};

QByteArray oscString(const QByteArray &text)
{
    QByteArray out = text;
    out += '\0';
    while (out.size() % 4) out += '\0';
    return out;
}

QByteArray bigEndian(qint64 value, int bytes)
{
    QByteArray out(8, '\0');
    qToBigEndian(value, out.data());
    return out.right(bytes);
}

QStringList capturedLog;
// The hub whose connections are counted when its first start error is logged.
const NoProgramsHub *loggingHub = nullptr;
int connectionsAtStartError = -1;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (text.startsWith(QLatin1String("Error in /startup")) && connectionsAtStartError < 0 && loggingHub)
        connectionsAtStartError = loggingHub->connectionCount();
    capturedLog << text;
}

// The captured lines, each cut short: a line read from a freed buffer can be very long.
QString capturedExcerpt()
{
    QStringList lines;
    for (const QString &line : capturedLog) lines << line.left(300);
    return lines.join(QLatin1Char('\n'));
}

// Freed heap memory is overwritten at once, so that text read from a freed buffer cannot pass
// for the text that was there.
class ScribbleOnFree
{
public:
#ifdef __GLIBC__
    ScribbleOnFree() { mallopt(M_PERTURB, 'Z'); }
    ~ScribbleOnFree() { mallopt(M_PERTURB, 0); }
#endif
};

// A client that resets its connection (TCP RST) while its start request is handled: the answer
// to the failed start cannot be written and the connection ends inside the handling. The error
// line still names the request as it arrived.
TEST(HubServer, StartFailingAfterItsPeerResetLogsTheRequestAsReceived)
{
    struct Case
    {
        const char *address;
        QByteArray lastTag;
        QByteArray lastArgument;
        const char *expectedLine;
    };
    const Case cases[] = {
        {"/startupPlugin", "T", QByteArray(),
         "Error in /startupPlugin. sourceID = 7, targetID = 9, productName = Product of a peer that reset, "
         "isOnlineFlag = 1, error = Unable to create a plugin instance."},
        {"/startupPluginV2", "i", bigEndian(3, 4),
         "Error in /startupPluginV2. sourceID = 7, targetID = 9, productName = Product of a peer that reset, "
         "mode = 3, error = Unable to create a plugin instance."},
    };
    const ScribbleOnFree scribble;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        NoProgramsHub hub;
        QString error;
        ASSERT_TRUE(hub.listen(error)) << qPrintable(error);
        QSslSocket client;
        ASSERT_TRUE(connectClient(client, hub.port())) << qPrintable(client.errorString());

        hub.beforeFailing = [&client](QSslSocket *hubEnd) {
            ASSERT_NE(hubEnd, nullptr);
            const linger reset{1, 0};
            ASSERT_EQ(setsockopt(int(client.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
            client.abort();
            // The reset has reached the hub's end before the answer is written.
            pollfd hubSocket{int(hubEnd->socketDescriptor()), POLLIN, 0};
            QElapsedTimer clock;
            clock.start();
            while ((hubSocket.revents & (POLLERR | POLLHUP)) == 0 && clock.elapsed() < 5000)
                ASSERT_GE(poll(&hubSocket, 1, 100), 0);
            ASSERT_NE(hubSocket.revents & (POLLERR | POLLHUP), 0);
        };

        const QByteArray payload = oscString(c.address) + oscString(",iihs" + c.lastTag) + bigEndian(7, 4) +
                                   bigEndian(9, 4) + bigEndian(41, 8) + oscString("Product of a peer that reset") +
                                   c.lastArgument;
        capturedLog.clear();
        loggingHub = &hub;
        connectionsAtStartError = -1;
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        client.write(bigEndian(payload.size(), 4) + payload);
        client.flush();
        const bool logged = spinUntil([&] { return capturedLog.filter(QLatin1String("Error in /startup")).size() > 0; });
        qInstallMessageHandler(previous);
        loggingHub = nullptr;
        ASSERT_TRUE(logged) << qPrintable(capturedExcerpt());
        // The answer's write failed at once: the connection had ended before its error line.
        ASSERT_EQ(connectionsAtStartError, 0) << qPrintable(capturedExcerpt());
        EXPECT_TRUE(capturedLog.filter(QLatin1String("Error in /startup")).first().startsWith(QLatin1String(c.expectedLine)))
            << qPrintable(capturedExcerpt());
    }
}

// A client that resets its connection (TCP RST) before a message to one of its plug-ins is
// written: the write finds the connection broken and ends it, and the message counts as not
// sent, as for a connection that had ended before.
TEST(HubServer, MessageToAPeerThatResetIsNotSent)
{
    NoProgramsHub hub;
    QString error;
    ASSERT_TRUE(hub.listen(error)) << qPrintable(error);
    QSslSocket client;
    ASSERT_TRUE(connectClient(client, hub.port())) << qPrintable(client.errorString());

    int sentAfterReset = -1;
    int connectionsAfterSending = -1;
    int sentAgain = -1;
    hub.beforeFailing = [&](QSslSocket *hubEnd) {
        ASSERT_NE(hubEnd, nullptr);
        const linger reset{1, 0};
        ASSERT_EQ(setsockopt(int(client.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        client.abort();
        pollfd hubSocket{int(hubEnd->socketDescriptor()), POLLIN, 0};
        QElapsedTimer clock;
        clock.start();
        while ((hubSocket.revents & (POLLERR | POLLHUP)) == 0 && clock.elapsed() < 5000)
            ASSERT_GE(poll(&hubSocket, 1, 100), 0);
        ASSERT_NE(hubSocket.revents & (POLLERR | POLLHUP), 0);
        sentAfterReset = hub.SendOscMessage(
            new commandTemplate<dataAcknowledge>(dataAcknowledge(7, 9, 41, QStringLiteral("startupPlugin"))), 7, 9);
        connectionsAfterSending = hub.connectionCount();
        sentAgain = hub.SendOscMessage(
            new commandTemplate<dataAcknowledge>(dataAcknowledge(7, 9, 42, QStringLiteral("startupPlugin"))), 7, 9);
    };

    const QByteArray payload = oscString("/startupPlugin") + oscString(",iihsT") + bigEndian(7, 4) +
                               bigEndian(9, 4) + bigEndian(41, 8) + oscString("Product of a peer that reset");
    client.write(bigEndian(payload.size(), 4) + payload);
    client.flush();
    ASSERT_TRUE(spinUntil([&] { return sentAgain >= 0; }));
    EXPECT_EQ(connectionsAfterSending, 0);
    EXPECT_EQ(sentAfterReset, 0);
    EXPECT_EQ(sentAgain, 0);
}

}  // namespace
