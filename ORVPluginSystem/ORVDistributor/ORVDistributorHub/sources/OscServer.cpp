#include "OscServer.h"

#include "LocalPeerAccount.h"
#include "ORVDistOscCodec.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QtEndian>

#include <exception>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <unistd.h>

namespace {

constexpr qint32 kPreparedFrameBytes = 64 * 1024 * 1024;
// The data words of a streamed block are read in pieces of this size.
constexpr std::size_t kStreamChunkBytes = 1024 * 1024;

bool readWholeFile(const QString &path, const QString &what, QByteArray &content, QString &error)
{
    // The hub may be started from any folder, and whatever files lay in it would decide which
    // clients it trusts and what it presents.
    if (!QDir::isAbsolutePath(path)) {
        error = QStringLiteral("The %1 file %2 is no absolute path; it must be named from the root.").arg(what, path);
        return false;
    }
    QFile file(path);
    if (!file.exists()) {
        error = QStringLiteral("The %1 file %2 does not exist.").arg(what, path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("The %1 file %2 cannot be read: %3").arg(what, path, file.errorString());
        return false;
    }
    content = file.readAll();
    return true;
}

// Whether the private key is the one of the certificate's public key. Qt has no such test; the
// handshake would only fail later, for every client, with an error that names neither file.
bool keyMatchesCertificate(const QSslCertificate &certificate, const QSslKey &key)
{
    const QByteArray certificatePem = certificate.toPem();
    const QByteArray keyPem = key.toPem();
    std::unique_ptr<BIO, decltype(&BIO_free)> certificateBio(
        BIO_new_mem_buf(certificatePem.constData(), certificatePem.size()), &BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new_mem_buf(keyPem.constData(), keyPem.size()), &BIO_free);
    if (!certificateBio || !keyBio) return false;
    std::unique_ptr<X509, decltype(&X509_free)> x509(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr),
                                                     &X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    return x509 && pkey && X509_check_private_key(x509.get(), pkey.get()) == 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SslServer

SslServer::SslServer(QObject *parent) : QTcpServer(parent) {}

bool SslServer::loadCertificate(const QString &path, QString &error)
{
    QByteArray pem;
    if (!readWholeFile(path, QStringLiteral("certificate"), pem, error)) return false;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(pem, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull()) {
        error = QStringLiteral("The certificate file %1 holds no PEM certificate.").arg(path);
        return false;
    }
    certificate = chain.first();
    return true;
}

bool SslServer::loadPrivateKey(const QString &path, QString &error)
{
    QByteArray pem;
    if (!readWholeFile(path, QStringLiteral("private key"), pem, error)) return false;
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) {
            privateKey = key;
            return true;
        }
    }
    error = QStringLiteral("The private key file %1 holds no unencrypted RSA or EC private key in PEM form.")
                .arg(path);
    return false;
}

bool SslServer::loadAuthority(const QString &path, QString &error)
{
    QByteArray pem;
    if (!readWholeFile(path, QStringLiteral("certificate authority"), pem, error)) return false;
    QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    certificates.erase(std::remove_if(certificates.begin(), certificates.end(),
                                      [](const QSslCertificate &c) { return c.isNull(); }),
                       certificates.end());
    if (certificates.isEmpty()) {
        error = QStringLiteral("The certificate authority file %1 holds no PEM certificate.").arg(path);
        return false;
    }
    authority = certificates;
    return true;
}

bool SslServer::keyMatchesItsCertificate() const
{
    return keyMatchesCertificate(certificate, privateKey);
}

void SslServer::setSslProtocol(QSsl::SslProtocol sslProtocol)
{
    protocol = sslProtocol;
}

int SslServer::handshakingConnections()
{
    handshaking.erase(std::remove_if(handshaking.begin(), handshaking.end(),
                                     [](const QPointer<QSslSocket> &s) {
                                         return !s || s->isEncrypted() ||
                                                s->state() == QAbstractSocket::UnconnectedState;
                                     }),
                      handshaking.end());
    return handshaking.size();
}

void SslServer::incomingConnection(qintptr socketDescriptor)
{
    if (handshakingConnections() >= kMaxHandshakingConnections) {
        qWarning().noquote() << QStringLiteral("SslServer - too many connections in their TLS handshake; the oldest "
                                               "is closed.");
        const QPointer<QSslSocket> oldest = handshaking.takeFirst();
        if (oldest) oldest->abort();
    }
    // Every account of the machine holds the installation's client certificate: a client on
    // this machine must run under the hub's own account, or it would start programs under this
    // account and be handed their results.
    uid_t clientAccount = 0;
    if (localPeerAccount(int(socketDescriptor), clientAccount) && clientAccount != ::geteuid()) {
        qWarning().noquote() << QStringLiteral("SslServer - a client of this machine that runs under another account "
                                               "(%1) than the hub (%2) is refused.")
                                    .arg(clientAccount)
                                    .arg(::geteuid());
        ::close(int(socketDescriptor));
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        qWarning().noquote() << QStringLiteral("SslServer::incomingConnection - unable to take the connection: ") +
                                    socket->errorString();
        delete socket;
        return;
    }
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(privateKey);
    configuration.setProtocol(protocol);
    // Only the installation's own authority is trusted, never the system's list: a certificate
    // from any public authority must not open the hub.
    configuration.setCaCertificates(authority);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(configuration);

    QPointer<QSslSocket> guarded(socket);
    QTimer::singleShot(kHandshakeTimeoutMs, socket, [guarded]() {
        if (guarded && !guarded->isEncrypted()) {
            qWarning().noquote() << QStringLiteral(
                "SslServer - a connection did not finish its TLS handshake in time and is closed.");
            guarded->abort();
        }
    });
    socket->startServerEncryption();
    handshaking.append(socket);
    addPendingConnection(socket);
}

// ---------------------------------------------------------------------------------------------
// OscServer

OscServer::OscServer(const QString &address, int port)
    : sslServer(new SslServer), listenAddress(address), listenPort(port)
{
}

OscServer::~OscServer()
{
    // The sockets are children of the server; their signals must not reach a half-destroyed
    // object.
    for (const auto &connection : connections)
        if (connection->socket) connection->socket->disconnect(this);
    connections.clear();
}

bool OscServer::loadTls(const HubTlsFiles &files, QString &error)
{
    if (!QSslSocket::supportsSsl()) {
        error = QStringLiteral("TLS is not available: the OpenSSL library could not be loaded.");
        return false;
    }
    if (!sslServer->loadCertificate(files.certificate, error)) return false;
    if (!sslServer->loadPrivateKey(files.privateKey, error)) return false;
    if (!sslServer->keyMatchesItsCertificate()) {
        error = QStringLiteral("The private key file %1 does not belong to the certificate file %2.")
                    .arg(files.privateKey, files.certificate);
        return false;
    }
    if (!sslServer->loadAuthority(files.authority, error)) return false;
    sslServer->setSslProtocol(QSsl::TlsV1_3);
    return true;
}

void OscServer::initializeOscServer()
{
    if (!connect(sslServer.get(), &QTcpServer::newConnection, this, &OscServer::slot_connectionEstablished)) {
        qCritical().noquote() << QStringLiteral("OscServer::OscServer : unable to connect signals. Exiting.");
        emit sig_exit(-1);
    }
    isListening = sslServer->listen(listenAddress, quint16(listenPort));
}

quint16 OscServer::serverPort() const
{
    return sslServer->serverPort();
}

int OscServer::handshakingConnections() const
{
    return sslServer->handshakingConnections();
}

qint64 OscServer::frameBufferBytes() const
{
    qint64 bytes = 0;
    for (const auto &connection : connections) bytes += connection->frameBuffer.capacity();
    return bytes;
}

OscServer::Connection *OscServer::connectionOf(QSslSocket *socket) const
{
    for (const auto &connection : connections)
        if (connection->socket == socket) return connection.get();
    return nullptr;
}

bool OscServer::isConnection(QSslSocket *socket) const
{
    return socket != nullptr && connectionOf(socket) != nullptr;
}

void OscServer::slot_connectionEstablished()
{
    while (sslServer->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(sslServer->nextPendingConnection());
        if (socket == nullptr || !isListening) continue;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const bool connected =
            connect(socket, &QIODevice::readyRead, this, [this, socket]() { scheduleRead(socket); }) &&
            connect(socket, &QIODevice::readChannelFinished, this, &OscServer::slot_closingSocket) &&
            connect(socket, &QAbstractSocket::disconnected, this, &OscServer::slot_disconnected) &&
            connect(socket, &QAbstractSocket::errorOccurred, this, &OscServer::slot_error) &&
            connect(socket, &QSslSocket::encrypted, this, &OscServer::slot_encrypted);
        if (!connected) {
            qCritical().noquote() << QStringLiteral(
                "OscServer::slot_connectionEstablished - unable to connect the signals of a connection; it is closed.");
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The frame buffer waits for the handshake: a peer that never completes one costs
        // no more than its socket.
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connections.push_back(std::move(connection));
    }
}

void OscServer::slot_encrypted()
{
    Connection *connection = connectionOf(qobject_cast<QSslSocket *>(sender()));
    // Frames up to this size are assembled without allocating.
    if (connection != nullptr && connection->frameBuffer.isEmpty()) connection->frameBuffer = QByteArray(100000, '\0');
}

bool OscServer::readOSCData(QSslSocket *socket)
{
    for (;;) {
        Connection *connection = connectionOf(socket);
        if (connection == nullptr || connection->closing) return false;

        if (!connection->frameInProgress) {
            if (socket->bytesAvailable() <= 0) return true;
            const qint64 got = socket->read(connection->header + connection->headerBytes, 4 - connection->headerBytes);
            if (got <= 0) return true;
            connection->headerBytes += int(got);
            if (connection->headerBytes < 4) {
                qWarning().noquote() << QStringLiteral(
                    "Transaction: bytes available in socket is less than 4 bytes (invalid header?)");
                return true;
            }
            connection->headerBytes = 0;
            const qint32 length = qFromBigEndian<qint32>(connection->header);
            if (length < 0 || length > ORVDistWire::kMaxFrameLength) {
                closeConnection(socket, QStringLiteral("frame length %1 outside 0 to %2")
                                            .arg(length)
                                            .arg(ORVDistWire::kMaxFrameLength));
                return false;
            }
            // A frame of length 0 carries nothing; the next header follows.
            if (length == 0) continue;
            connection->frameLength = length;
            connection->frameBytesReceived = 0;
            connection->frameInProgress = true;
            if (streamSink != nullptr && length >= kStreamedFrameMinimum) {
                // Only the head of a data block is held: a fifth of its frame, the type tags.
                connection->mode = FrameMode::Probing;
                connection->scanner.reset();
                connection->gatherer.reset();
                const qint32 head = length / 5 + 4096;
                if (connection->frameBuffer.capacity() < head)
                    connection->frameBuffer.reserve(qMin(head, kPreparedFrameBytes));
            } else {
                connection->mode = FrameMode::Whole;
                // Room for an ordinary data block at once, so that it is not moved while it
                // grows; beyond that the buffer grows only with data that has arrived.
                if (connection->frameBuffer.capacity() < length)
                    connection->frameBuffer.reserve(qMin(length, kPreparedFrameBytes));
            }
        }

        const qint64 wanted = connection->frameLength - connection->frameBytesReceived;
        if (connection->mode == FrameMode::Streaming || connection->mode == FrameMode::Dropping) {
            // The data words of a streamed block pass through a bounded buffer.
            const qint64 count =
                qMin(qMin(wanted, socket->bytesAvailable()), qint64(connection->streamInput.size()));
            if (count <= 0) return true;
            const qint64 got = socket->read(connection->streamInput.data(), count);
            if (got <= 0) return true;
            connection->frameBytesReceived += qint32(got);
            if (connection->mode == FrameMode::Streaming &&
                !deliverDataWords(socket, connection->streamInput.data(), got))
                return false;
        } else {
            const qint64 count = qMin(wanted, socket->bytesAvailable());
            if (count > 0) {
                const qint64 needed = qint64(connection->frameBytesReceived) + count;
                // The buffer grows with the data that has arrived, never ahead of it, and never
                // shrinks.
                if (connection->frameBuffer.size() < needed) connection->frameBuffer.resize(int(needed));
                const qint64 got =
                    socket->read(connection->frameBuffer.data() + connection->frameBytesReceived, count);
                if (got > 0) connection->frameBytesReceived += qint32(got);
            }
            if (connection->mode == FrameMode::Probing) {
                const auto result = connection->scanner.feed(connection->frameBuffer.constData(),
                                                             connection->frameBytesReceived, connection->frameLength);
                if (result == SendDataHeadScanner::Result::NotPlain) {
                    connection->mode = FrameMode::Whole;
                } else if (result == SendDataHeadScanner::Result::Plain) {
                    const bool taken = streamSink->streamBegin(socket, connection->scanner.head());
                    connection = connectionOf(socket);
                    if (connection == nullptr || connection->closing) return false;
                    connection->mode = taken ? FrameMode::Streaming : FrameMode::Dropping;
                    if (connection->streamInput.empty()) {
                        connection->streamInput.resize(kStreamChunkBytes);
                        connection->streamOutput.resize(kStreamChunkBytes / 4 + 1);
                    }
                    // The data words that came with the head.
                    const qint64 offset = connection->scanner.dataOffset();
                    if (taken && connection->frameBytesReceived > offset &&
                        !deliverDataWords(socket, connection->frameBuffer.constData() + offset,
                                          connection->frameBytesReceived - offset))
                        return false;
                    connection = connectionOf(socket);
                    if (connection == nullptr) return false;
                }
            }
        }
        if (connection->frameBytesReceived < connection->frameLength) {
            if (socket->bytesAvailable() <= 0) return true;
            continue;
        }

        connection->frameInProgress = false;
        const qint32 length = connection->frameLength;
        const FrameMode mode = connection->mode;
        connection->frameLength = 0;
        connection->frameBytesReceived = 0;
        connection->mode = FrameMode::Whole;
        if (mode == FrameMode::Streaming)
            streamSink->streamEnd(socket, true);
        else if (mode != FrameMode::Dropping)
            emit sig_OscPacketReceived(connection->frameBuffer.data(), length, socket);
    }
}

bool OscServer::deliverDataWords(QSslSocket *socket, const char *words, qint64 count)
{
    Connection *connection = connectionOf(socket);
    if (connection == nullptr) return false;
    char *out = connection->streamOutput.data();
    qint64 done = 0;
    // The gather buffer holds the bytes of one chunk of words.
    const qint64 step = qint64(connection->streamInput.size());
    while (done < count) {
        const qint64 piece = qMin(step, count - done);
        const qint64 bytes = connection->gatherer.gather(words + done, piece, out);
        done += piece;
        if (bytes > 0) streamSink->streamData(socket, out, int(bytes));
        connection = connectionOf(socket);
        if (connection == nullptr || connection->closing) return false;
    }
    return true;
}

void OscServer::abandonStream(Connection *connection)
{
    if (connection->mode != FrameMode::Streaming) return;
    connection->mode = FrameMode::Whole;
    if (streamSink != nullptr) streamSink->streamEnd(connection->socket, false);
}

void OscServer::scheduleRead(QSslSocket *socket)
{
    // The TLS socket tells of every few kilobytes it decrypts, hundreds of times for one data
    // block. The frames are read once the socket has returned to the event loop (a connection
    // closed from inside its own notification would be pulled from under it), and one read
    // pass takes everything that has arrived by then, so one pass is queued at a time.
    Connection *connection = connectionOf(socket);
    if (connection == nullptr || connection->readQueued) return;
    connection->readQueued = true;
    QMetaObject::invokeMethod(this, [this, socket]() { slot_dataAvailable(socket); }, Qt::QueuedConnection);
}

void OscServer::slot_dataAvailable(QSslSocket *socket)
{
    // A queued pass can outlive its socket: the pointer is only compared with the current
    // connections before anything is done with it.
    Connection *connection = connectionOf(socket);
    if (connection == nullptr) return;
    connection->readQueued = false;
    try {
        readOSCData(socket);
    } catch (const std::exception &exception) {
        qCritical().noquote() << QStringLiteral(
                                     "Transaction: OscServer::slot_dataAvailable: error while parsing message. Error: ") +
                                     QString::fromLocal8Bit(exception.what());
        closeConnection(socket, QStringLiteral("exception while reading"));
    } catch (...) {
        qCritical().noquote() << QStringLiteral("Transaction: OscServer::slot_dataAvailable: error while parsing message.");
        closeConnection(socket, QStringLiteral("exception while reading"));
    }
}

void OscServer::closeConnection(QSslSocket *socket, const QString &reason)
{
    Connection *connection = connectionOf(socket);
    if (connection == nullptr || connection->closing) return;
    connection->closing = true;
    qCritical().noquote() << QStringLiteral("OscServer - connection closed: ") + reason;
    // Aborting inside a delivery would pull the connection from under the caller; the abort
    // runs once the current pass has returned, and nothing more is read from it meanwhile.
    QPointer<QSslSocket> guarded(socket);
    QTimer::singleShot(0, this, [guarded]() {
        if (guarded) guarded->abort();
    });
}

void OscServer::slot_closingSocket() {}

void OscServer::slot_disconnected()
{
    auto *socket = static_cast<QSslSocket *>(sender());
    if (!isConnection(socket)) return;
    const auto it = std::find_if(connections.begin(), connections.end(),
                                 [socket](const std::unique_ptr<Connection> &c) { return c->socket == socket; });
    if (it == connections.end()) return;

    QString tlsErrors;
    for (const QSslError &error : socket->sslHandshakeErrors()) tlsErrors += error.errorString() + QLatin1Char('\n');
    const QString socketError = socket->errorString();

    abandonStream(it->get());
    emit sig_connectionTerminated(socket);

    // The hub may have closed other connections meanwhile; find this one again.
    const auto again = std::find_if(connections.begin(), connections.end(),
                                    [socket](const std::unique_ptr<Connection> &c) { return c->socket == socket; });
    if (again != connections.end()) connections.erase(again);
    socket->disconnect(this);
    socket->deleteLater();

    if (!tlsErrors.isEmpty())
        qCritical().noquote() << QStringLiteral("Transaction: OscServer - connection disconnected. Following was received: ") +
                                     socketError + QStringLiteral(" Following SSL Errors were received: ") + tlsErrors;
    else
        qInfo().noquote() << QStringLiteral("OscServer::slot_disconnected() - connection disconnected. Following was received: ") +
                                 socketError + QStringLiteral(" Following SSL Errors were received: ");
}

void OscServer::slot_error(QAbstractSocket::SocketError socketError)
{
    emit sig_error(socketError);
}

int OscServer::writeFramed(const char *data, unsigned length, QSslSocket *socket)
{
    Connection *connection = connectionOf(socket);
    if (connection == nullptr || connection->closing) return -1;
    char header[4];
    qToBigEndian<quint32>(length, header);
    qint64 written = socket->write(header, 4);
    if (written >= 0 && length > 0) {
        const qint64 payload = socket->write(data, qint64(length));
        written = payload < 0 ? payload : written + payload;
    }
    socket->flush();
    // A write that fails, or a flush that finds the peer gone and ends the connection, sent no
    // frame: the caller must not take it for delivered.
    if (written < 0 || connectionOf(socket) == nullptr) return -1;
    return written == 0 ? 0 : 1;
}
