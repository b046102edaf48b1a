// The hub's TLS server in this process: what a connection costs before it has authenticated,
// and how many such connections it keeps.
#include "HubTestSupport.h"
#include "HubTlsSettings.h"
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

#include <memory>
#include <vector>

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

HubTlsFiles hubFiles()
{
    const HubTest::CertificateSet &set = HubTest::installationCertificates();
    HubTlsFiles files;
    files.authority = set.authority;
    files.certificate = set.folder + QStringLiteral("/Dorirazedud.crt");
    files.privateKey = set.folder + QStringLiteral("/Dorirazedud.key");
    return files;
}

// A client of the installation, TLS 1.3 with its certificate, connecting to the server.
void connectClient(QSslSocket &client, const OscServer &server)
{
    const HubTest::CertificateSet &set = HubTest::installationCertificates();
    QSslConfiguration configuration = client.sslConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(set.authority));
    configuration.setLocalCertificate(QSslCertificate::fromPath(set.certificate).value(0));
    QFile keyFile(set.privateKey);
    if (keyFile.open(QIODevice::ReadOnly)) configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    configuration.setProtocol(QSsl::TlsV1_3);
    client.setSslConfiguration(configuration);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort());
}

TEST(HubServer, SilentPeersCostNoFrameBufferAndAreBounded)
{
    OscServer server(QStringLiteral("127.0.0.1"), 0);
    QString error;
    ASSERT_TRUE(server.loadTls(hubFiles(), error)) << qPrintable(error);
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
    connectClient(client, server);
    ASSERT_TRUE(spinUntil([&] { return client.isEncrypted() && server.frameBufferBytes() > 0; }))
        << qPrintable(client.errorString());
    EXPECT_EQ(server.frameBufferBytes(), 100000);
}

// An answer far larger than what the sockets on both ends hold goes out in part at once and the
// rest as the client takes it; the client receives it whole and in order, and what is written
// after it follows it.
TEST(HubServer, AnswersLargerThanTheSocketBuffersReachASlowClientWhole)
{
    OscServer server(QStringLiteral("127.0.0.1"), 0);
    QString error;
    ASSERT_TRUE(server.loadTls(hubFiles(), error)) << qPrintable(error);
    server.initializeOscServer();
    ASSERT_TRUE(server.isListening);
    HubSocket *peer = nullptr;
    QByteArray request;
    ASSERT_TRUE(QObject::connect(&server, &OscServer::sig_OscPacketReceived, &server,
                                 [&](char *data, int size, HubSocket *socket) {
                                     peer = socket;
                                     request = QByteArray(data, size);
                                 }));

    QSslSocket client;
    // The client's end holds little, so that the hub meets a full socket.
    client.setReadBufferSize(64 * 1024);
    connectClient(client, server);
    ASSERT_TRUE(spinUntil([&] { return client.isEncrypted(); })) << qPrintable(client.errorString());
    client.write(QByteArray::fromHex("00000008") + "/request");
    ASSERT_TRUE(spinUntil([&] { return peer != nullptr; }));
    EXPECT_EQ(request, QByteArray("/request"));

    QByteArray answer(24 * 1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < answer.size(); ++i) answer[i] = char((i * 7919) >> 3);
    ASSERT_EQ(server.writeFramed(answer.constData(), unsigned(answer.size()), peer), 1);
    EXPECT_GT(peer->bytesToWrite(), 0) << "the whole answer went at once; the test shows nothing";
    ASSERT_EQ(server.writeFramed("/after", 6, peer), 1);

    QByteArray received;
    const int expected = 4 + answer.size() + 4 + 6;
    ASSERT_TRUE(spinUntil([&] {
        received += client.readAll();
        return received.size() >= expected;
    }, 60000)) << received.size();
    EXPECT_EQ(received.size(), expected);
    EXPECT_EQ(received.left(4), QByteArray::fromHex("01800000"));
    EXPECT_TRUE(received.mid(4, answer.size()) == answer);
    EXPECT_EQ(received.mid(4 + answer.size()), QByteArray::fromHex("00000006") + "/after");
    EXPECT_EQ(peer->bytesToWrite(), 0);
}

}  // namespace
