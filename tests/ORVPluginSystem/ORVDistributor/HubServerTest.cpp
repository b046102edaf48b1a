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

TEST(HubServer, SilentPeersCostNoFrameBufferAndAreBounded)
{
    const HubTest::CertificateSet &set = HubTest::installationCertificates();
    HubTlsFiles files;
    files.authority = set.authority;
    files.certificate = set.folder + QStringLiteral("/Dorirazedud.crt");
    files.privateKey = set.folder + QStringLiteral("/Dorirazedud.key");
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
    QSslConfiguration configuration = client.sslConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(set.authority));
    configuration.setLocalCertificate(QSslCertificate::fromPath(set.certificate).value(0));
    QFile keyFile(set.privateKey);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    configuration.setProtocol(QSsl::TlsV1_3);
    client.setSslConfiguration(configuration);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort());
    ASSERT_TRUE(spinUntil([&] { return client.isEncrypted() && server.frameBufferBytes() > 0; }))
        << qPrintable(client.errorString());
    EXPECT_EQ(server.frameBufferBytes(), 100000);
}

}  // namespace
