/*
 * Carries one accepted connection through TLS as the server side, on a non-blocking descriptor
 * driven by two socket notifiers. The phase goes from Idle through Handshake to Encrypted and
 * finally to Ended. OpenSSL reaches the descriptor through a small BIO of its own, and its "want
 * read" and "want write" answers decide which notifier is switched on. Incoming data is announced
 * once with readyRead and not again until the reader has emptied the socket; outgoing data is
 * queued by write and sent by flush. Failures end the connection later from the event loop, while
 * abort ends it at once.
 */
#include "HubSocket.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include <fcntl.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Takes the codes off the thread's error queue while reading them, so a second call returns
// nothing, and SSL_get_error must be asked first because it looks at the same queue.
QString openSslErrors()
{
    QString text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.isEmpty()) text += QStringLiteral("; ");
        text += QString::fromLatin1(buffer);
    }
    return text;
}

// OpenSSL's socket BIO writes with write(), which raises SIGPIPE once the peer has gone; a
// client that disappears must not end the hub. This one sends with MSG_NOSIGNAL.
int bioWrite(BIO *bio, const char *data, int size)
{
    // The BIO holds a pointer to the socket's fd member, not a copy of the number.
    const int fd = *static_cast<int *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(fd, data, std::size_t(size), MSG_NOSIGNAL);
    if (sent < 0) {
        // The retry flag is what makes SSL_get_error report a wait; without it a full send buffer
        // would count as a broken connection.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(bio);
        return -1;
    }
    return int(sent);
}

int bioRead(BIO *bio, char *data, int size)
{
    const int fd = *static_cast<int *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const ssize_t received = ::recv(fd, data, std::size_t(size), 0);
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_read(bio);
        return -1;
    }
    // 0 means that the peer closed its side; no retry flag is set, so OpenSSL sees the end of the
    // stream.
    return int(received);
}

long bioControl(BIO *, int command, long, void *)
{
    // OpenSSL flushes the BIO during the handshake and takes a result of 0 as a failure. Nothing
    // is buffered here, so reporting success is enough.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO *bio)
{
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

// One method table serves all connections and is kept for the life of the process. If it cannot be
// made, null is returned on this and every later call, since call_once does not try again.
BIO_METHOD *socketMethod()
{
    static BIO_METHOD *method = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "hub socket");
        if (!method) return;
        BIO_meth_set_write(method, bioWrite);
        BIO_meth_set_read(method, bioRead);
        BIO_meth_set_ctrl(method, bioControl);
        BIO_meth_set_create(method, bioCreate);
    });
    return method;
}

}  // namespace

// Owns the descriptor from here on, even when the setup fails. A failure is only remembered in
// errorText and phase, because nobody can be connected to the signals yet.
HubSocket::HubSocket(SSL_CTX *context, qintptr descriptor, QObject *parent)
    : QObject(parent), fd(int(descriptor))
{
    const int on = 1;
    // Acknowledgements are small and awaited one by one: no coalescing.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A blocking descriptor would stop the whole event loop whenever one peer is slow.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) {
        errorText = QStringLiteral("the connection cannot be made non-blocking");
        phase = Phase::Ended;
        return;
    }
    BIO_METHOD *method = socketMethod();
    BIO *bio = method ? BIO_new(method) : nullptr;
    ssl = context ? SSL_new(context) : nullptr;
    if (!bio || !ssl) {
        if (bio) BIO_free(bio);
        errorText = QStringLiteral("no TLS connection could be made: ") + openSslErrors();
        phase = Phase::Ended;
        return;
    }
    BIO_set_data(bio, &fd);
    // The SSL object takes over the BIO, used for both directions, so SSL_free later frees both.
    SSL_set_bio(ssl, bio, bio);
    SSL_set_accept_state(ssl);

    readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    readNotifier->setEnabled(false);
    writeNotifier->setEnabled(false);
    if (!connect(readNotifier, &QSocketNotifier::activated, this, &HubSocket::socketReadable) ||
        !connect(writeNotifier, &QSocketNotifier::activated, this, &HubSocket::socketWritable)) {
        errorText = QStringLiteral("the connection's notifications cannot be connected");
        phase = Phase::Ended;
    }
}

HubSocket::~HubSocket()
{
    release();
}

// May run more than once, since each member is reset after it is freed. Afterwards fd is -1, which
// end() and abort() take as the sign that the connection is already gone.
void HubSocket::release()
{
    // The notifiers go before their descriptor does.
    delete readNotifier;
    readNotifier = nullptr;
    delete writeNotifier;
    writeNotifier = nullptr;
    if (ssl) {
        SSL_free(ssl);
        ssl = nullptr;
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void HubSocket::startServerEncryption()
{
    if (phase != Phase::Idle) {
        // A socket that could not be set up is reported like any other failed connection.
        if (phase == Phase::Ended && fd >= 0) fail(QAbstractSocket::SocketResourceError, errorText);
        return;
    }
    phase = Phase::Handshake;
    continueHandshake();
}

// Runs once per notifier event until the handshake succeeds or fails.
void HubSocket::continueHandshake()
{
    // SSL_get_error also looks at the thread's error queue, so an entry left by another connection
    // would turn a plain wait into a failure.
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl);
    if (result == 1) {
        phase = Phase::Encrypted;
        // Reading stays silent until readRecord finds the socket empty and switches the notifier
        // on again.
        readNotifier->setEnabled(false);
        writeNotifier->setEnabled(!outgoing.isEmpty());
        emit encrypted();
        // Records may have come with the last handshake message.
        if (phase == Phase::Encrypted) {
            readPending = true;
            emit readyRead();
        }
        return;
    }
    const int reason = SSL_get_error(ssl, result);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
        readNotifier->setEnabled(reason == SSL_ERROR_WANT_READ);
        // The write notifier runs only while OpenSSL waits for it: a socket is writable nearly all
        // the time, and the event loop would spin.
        writeNotifier->setEnabled(reason == SSL_ERROR_WANT_WRITE);
        return;
    }
    // A rejected certificate is named first in the text, ahead of the general TLS errors.
    const long verify = SSL_get_verify_result(ssl);
    QString text = openSslErrors();
    if (verify != X509_V_OK) {
        const QString check = QString::fromLatin1(X509_verify_cert_error_string(verify));
        text = text.isEmpty() ? check : check + QStringLiteral("; ") + text;
    }
    if (text.isEmpty()) text = QStringLiteral("the peer ended the connection during the handshake");
    handshakeErrors = text;
    fail(QAbstractSocket::SslHandshakeFailedError, QStringLiteral("TLS handshake failed: ") + text);
}

void HubSocket::socketReadable()
{
    if (phase == Phase::Handshake) {
        continueHandshake();
        return;
    }
    // Level-triggered: silent until the reader has read what is there.
    readNotifier->setEnabled(false);
    // readPending means that an announced readyRead has not been read to the end yet.
    if (phase != Phase::Encrypted || readPending) return;
    readPending = true;
    emit readyRead();
}

void HubSocket::socketWritable()
{
    if (phase == Phase::Handshake) {
        continueHandshake();
        return;
    }
    writeNotifier->setEnabled(false);
    if (phase != Phase::Encrypted) return;
    if (!flush()) return;
    // A read that stopped because TLS had to send first is announced again now that the socket
    // takes data.
    if (readWaitsForWrite && !readPending) {
        readWaitsForWrite = false;
        readPending = true;
        emit readyRead();
    }
}

// The reader must call again until it gets less than it asked for. With 65536 bytes asked and four
// records of 16384 waiting, the call returns 65536 without touching the notifier; only the next
// one finds nothing, returns 0 and switches it on.
qint64 HubSocket::read(char *data, qint64 maxSize)
{
    if (phase != Phase::Encrypted) return -1;
    // One TLS record at most comes from each SSL_read; the reader gets what it asked for as
    // far as it has arrived, so that its own work goes by large pieces, not by records.
    qint64 taken = 0;
    while (taken < maxSize) {
        const qint64 got = readRecord(data + taken, maxSize - taken);
        // Bytes already taken are delivered first; after a failure the next call returns -1
        // through the phase check.
        if (got <= 0) return taken > 0 ? taken : got;
        taken += got;
    }
    return taken;
}

qint64 HubSocket::readRecord(char *data, qint64 maxSize)
{
    ERR_clear_error();
    const int result = SSL_read(ssl, data, int(qMin<qint64>(maxSize, INT_MAX)));
    if (result > 0) return result;
    // Saved at once, because later library calls may overwrite errno.
    const int systemError = errno;
    const int reason = SSL_get_error(ssl, result);
    if (reason == SSL_ERROR_WANT_READ) {
        readPending = false;
        readNotifier->setEnabled(true);
        return 0;
    }
    if (reason == SSL_ERROR_WANT_WRITE) {
        readPending = false;
        readWaitsForWrite = true;
        writeNotifier->setEnabled(true);
        return 0;
    }
    // A TLS close message and a bare end of the stream both count as the peer having closed.
    if (reason == SSL_ERROR_ZERO_RETURN || (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && result == 0))
        fail(QAbstractSocket::RemoteHostClosedError, QStringLiteral("The remote host closed the connection"));
    else if (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
        fail(QAbstractSocket::NetworkError, QString::fromLocal8Bit(std::strerror(systemError)));
    else
        fail(QAbstractSocket::SslInternalError, QStringLiteral("TLS error while reading: ") + openSslErrors());
    return -1;
}

// Only queues the bytes; they leave with flush().
qint64 HubSocket::write(const char *data, qint64 size)
{
    if (!isConnected()) return -1;
    if (size > 0) outgoing.append(data, int(size));
    return size;
}

// True does not mean that everything was sent: bytes may still wait for the handshake or for room
// in the socket. False means that the connection cannot send.
bool HubSocket::flush()
{
    if (phase != Phase::Encrypted) return phase == Phase::Handshake;
    while (!outgoing.isEmpty()) {
        ERR_clear_error();
        const int result = SSL_write(ssl, outgoing.constData(), outgoing.size());
        if (result > 0) {
            outgoing.remove(0, result);
            continue;
        }
        const int systemError = errno;
        const int reason = SSL_get_error(ssl, result);
        if (reason == SSL_ERROR_WANT_WRITE || reason == SSL_ERROR_WANT_READ) {
            // The same bytes are offered again once the socket takes more.
            writeNotifier->setEnabled(true);
            return true;
        }
        if (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
            fail(systemError == EPIPE || systemError == ECONNRESET ? QAbstractSocket::RemoteHostClosedError
                                                                  : QAbstractSocket::NetworkError,
                 QString::fromLocal8Bit(std::strerror(systemError)));
        else
            fail(QAbstractSocket::SslInternalError, QStringLiteral("TLS error while writing: ") + openSslErrors());
        return false;
    }
    return true;
}

// Only the first failure counts. The phase changes at once, so reads and writes stop, while the
// descriptor stays open until end() runs.
void HubSocket::fail(QAbstractSocket::SocketError error, const QString &text)
{
    if (endQueued) return;
    // Keeps the text of a failed setup, where the phase was already Ended.
    if (errorText.isEmpty() || phase != Phase::Ended) errorText = text;
    phase = Phase::Ended;
    endQueued = true;
    if (readNotifier) readNotifier->setEnabled(false);
    if (writeNotifier) writeNotifier->setEnabled(false);
    // Reported from the event loop: the caller may be in the middle of reading this connection.
    QMetaObject::invokeMethod(this, [this, error]() { end(error); }, Qt::QueuedConnection);
}

void HubSocket::end(QAbstractSocket::SocketError error)
{
    // abort() may have run between the queued call and now; it has already emitted disconnected,
    // which must not come twice.
    if (fd < 0) return;
    release();
    emit errorOccurred(error);
    emit disconnected();
}

// Closes at once, dropping unsent bytes, and emits disconnected before returning but no
// errorOccurred. A socket still Idle goes without any signal.
void HubSocket::abort()
{
    if (fd < 0) return;
    const bool wasConnected = phase != Phase::Idle;
    phase = Phase::Ended;
    endQueued = true;
    if (errorText.isEmpty()) errorText = QStringLiteral("The connection was closed by the hub");
    release();
    if (wasConnected) emit disconnected();
}
