#pragma once
// One accepted connection of the hub: TLS through OpenSSL straight on the socket. The records
// are read from the socket into OpenSSL's own buffer, decrypted there and copied once, into
// whatever buffer the reader names; a data block of megabytes passes through no other buffer
// on its way to the frame assembly. Its peer checks are those of the context it is given
// (see SslServer::configureContext).
//
// Life of a connection: startServerEncryption() runs the handshake as the socket becomes
// readable or writable; encrypted() follows a successful one. readyRead() says that records may
// have arrived; the reader then calls read() until it returns 0 (nothing more now) or -1 (the
// connection has ended). Until read() has returned 0, no further readyRead() comes. write()
// only queues, flush() sends. An ending is reported with errorOccurred() and disconnected(),
// always from the event loop, never from inside read(), write() or flush(); abort() ends the
// connection at once and reports it before it returns.
#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
class QSocketNotifier;

class HubSocket : public QObject
{
    Q_OBJECT

public:
    // Takes the connected descriptor; it is closed with the connection.
    HubSocket(SSL_CTX *context, qintptr descriptor, QObject *parent = nullptr);
    ~HubSocket() override;

    void startServerEncryption();
    bool isEncrypted() const { return phase == Phase::Encrypted; }
    // Neither ended nor aborted.
    bool isConnected() const { return phase == Phase::Handshake || phase == Phase::Encrypted; }

    // Up to maxSize decrypted bytes, as many as have arrived: their count, 0 when nothing more
    // has arrived, -1 when the connection has ended or is not encrypted.
    qint64 read(char *data, qint64 maxSize);
    // Queues bytes for sending; -1 when the connection has ended.
    qint64 write(const char *data, qint64 size);
    // Sends what is queued as far as the peer takes it; the rest goes when it can.
    bool flush();
    void abort();

    QString errorString() const { return errorText; }
    // Why the handshake failed (the certificate check or the TLS alert); empty otherwise.
    QString handshakeErrorText() const { return handshakeErrors; }
    // Bytes queued and not yet taken by the peer.
    qint64 bytesToWrite() const { return outgoing.size(); }

signals:
    void encrypted();
    void readyRead();
    void errorOccurred(QAbstractSocket::SocketError error);
    void disconnected();

private:
    enum class Phase { Idle, Handshake, Encrypted, Ended };

    void socketReadable();
    void socketWritable();
    void continueHandshake();
    // One SSL_read: as read(), but never more than one record.
    qint64 readRecord(char *data, qint64 maxSize);
    // Marks the connection as ended and reports it from the event loop.
    void fail(QAbstractSocket::SocketError error, const QString &text);
    void end(QAbstractSocket::SocketError error);
    void release();

    Phase phase = Phase::Idle;
    int fd = -1;
    SSL *ssl = nullptr;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    QByteArray outgoing;
    // A read could not go on before the socket took bytes (TLS may have to answer first).
    bool readWaitsForWrite = false;
    // A readyRead is out and the reader has not yet read everything.
    bool readPending = false;
    bool endQueued = false;
    QString errorText;
    QString handshakeErrors;
};
