#pragma once
// The Dorirazedud's network end: a TCP server that speaks TLS 1.3 on every accepted connection,
// requires a client certificate signed by the installation's authority, cuts each connection's
// byte stream into length-prefixed frames and hands every complete frame on with
// sig_OscPacketReceived. Large data blocks are handed to the stream sink piece by piece instead
// (see SendDataStream.h). writeFramed sends one frame to one connection.
#include "HubTlsSettings.h"
#include "SendDataStream.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <memory>
#include <vector>

class QSslSocket;

class SslServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit SslServer(QObject *parent = nullptr);

    // Each reads and parses its file; false with a text that names the file and the problem.
    bool loadCertificate(const QString &path, QString &error);
    bool loadPrivateKey(const QString &path, QString &error);
    bool loadAuthority(const QString &path, QString &error);
    // Whether the loaded private key belongs to the loaded certificate.
    bool keyMatchesItsCertificate() const;
    void setSslProtocol(QSsl::SslProtocol protocol);

    // A connection whose handshake has not finished after this long is dropped, so that a peer
    // that connects and stays silent cannot hold a socket for ever.
    static constexpr int kHandshakeTimeoutMs = 10000;
    // At most this many connections are in their handshake at a time; a new one beyond it
    // replaces the oldest, so that silent peers cannot hold the hub's sockets and memory while a
    // real client, whose handshake takes milliseconds, still gets through.
    static constexpr int kMaxHandshakingConnections = 32;

    // The connections that have not finished their handshake yet.
    int handshakingConnections();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QSslCertificate certificate;
    QSslKey privateKey;
    QList<QSslCertificate> authority;
    QSsl::SslProtocol protocol = QSsl::UnknownProtocol;
    // Oldest first; entries whose handshake ended (or whose socket is gone) are pruned lazily.
    QList<QPointer<QSslSocket>> handshaking;
};

class OscServer : public QObject
{
    Q_OBJECT

public:
    OscServer(const QString &address, int port);
    ~OscServer() override;

    // Loads the certificate, its key and the authority and sets TLS 1.3 only. False with a text
    // when a file is named by a relative path, missing, unreadable or not what it should be: the
    // server must not start then, since no handshake could succeed.
    bool loadTls(const HubTlsFiles &files, QString &error);

    // Connects the server's signal and listens; isListening tells the outcome.
    void initializeOscServer();

    // One frame to one connection: -1 when the socket is not one of the current connections,
    // the write fails or the connection ends while the frame is written, 0 when nothing could
    // be written, 1 otherwise.
    int writeFramed(const char *data, unsigned length, QSslSocket *socket);

    // Drops a connection that broke the protocol. Its remaining input is not read; the loss is
    // reported with sig_connectionTerminated like any other.
    void closeConnection(QSslSocket *socket, const QString &reason);

    bool isConnection(QSslSocket *socket) const;
    quint16 serverPort() const;
    int connectionCount() const { return int(connections.size()); }
    int handshakingConnections() const;
    // The bytes held for frame assembly over all connections.
    qint64 frameBufferBytes() const;

    // The receiver of large data blocks; without one every frame is delivered whole.
    void setStreamSink(FrameStreamSink *sink) { streamSink = sink; }

    // Frames from this size on are looked at as they arrive, to stream a data block they carry.
    static constexpr qint32 kStreamedFrameMinimum = 1024 * 1024;

    bool isListening = false;

signals:
    // buf is valid only while the signal is delivered.
    void sig_OscPacketReceived(char *buf, int size, QSslSocket *socket);
    void sig_error(QAbstractSocket::SocketError socketError);
    void sig_connectionTerminated(QSslSocket *socket);
    void sig_exit(int returnValue = 0);

private slots:
    void slot_connectionEstablished();
    void slot_encrypted();
    void slot_dataAvailable(QSslSocket *socket);
    void slot_closingSocket();
    void slot_disconnected();
    void slot_error(QAbstractSocket::SocketError socketError);

private:
    // The reassembly state of one connection. One record per connection, rather than parallel
    // lists, so that a connection that goes away takes all of its state with it.
    // How the frame in progress is taken: whole into frameBuffer; into frameBuffer while its
    // head is looked at; its data bytes passed to the sink as they arrive; or read and dropped
    // (a data block the sink refused).
    enum class FrameMode { Whole, Probing, Streaming, Dropping };

    struct Connection
    {
        QSslSocket *socket = nullptr;
        QByteArray frameBuffer;
        bool frameInProgress = false;
        qint32 frameLength = 0;
        qint32 frameBytesReceived = 0;
        char header[4] = {0, 0, 0, 0};
        int headerBytes = 0;
        bool closing = false;
        // A read pass is queued and has not run yet.
        bool readQueued = false;
        FrameMode mode = FrameMode::Whole;
        SendDataHeadScanner scanner;
        DataWordGatherer gatherer;
        // Read and gather buffers of a streamed block, made on the first one.
        std::vector<char> streamInput;
        std::vector<char> streamOutput;
    };

    Connection *connectionOf(QSslSocket *socket) const;
    // Queues one read pass for the connection unless one is queued already.
    void scheduleRead(QSslSocket *socket);
    // Reads what the socket has and delivers every complete frame. False when the connection
    // went away or was closed while its frames were delivered.
    bool readOSCData(QSslSocket *socket);
    // Passes the data bytes of `count` frame bytes to the sink. False when the connection went
    // away meanwhile.
    bool deliverDataWords(QSslSocket *socket, const char *words, qint64 count);
    // Tells the sink that the connection ended inside a streamed block.
    void abandonStream(Connection *connection);

    std::unique_ptr<SslServer> sslServer;
    QHostAddress listenAddress;
    int listenPort;
    std::vector<std::unique_ptr<Connection>> connections;
    FrameStreamSink *streamSink = nullptr;
};
