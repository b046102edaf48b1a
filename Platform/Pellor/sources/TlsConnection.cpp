/*
 * Opens a non-blocking TCP socket, runs a TLS 1.3 handshake with a client certificate over it, and
 * then moves bytes in both directions with bounded waits. open() builds the context, the socket
 * and the SSL object in that order; close() takes down whatever of them exists, so a failure path
 * can call it at any stage. OpenSSL reaches the socket through a small BIO that holds a pointer to
 * the fd member. When a TLS call cannot go on, the caller either waits in waitFor() and repeats it
 * or, in readAvailable(), returns.
 */
#include "TlsConnection.h"

#include "LocalPeerAccount.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Pellor {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll() takes a negative timeout as "wait for ever"; with a deadline
// already passed, poll() just looks once and returns.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::max<long long>(0, left.count()));
}

// Empties OpenSSL's error queue of this thread, oldest entry first, into one line. A second call
// finds nothing, so code that needs a particular code must peek at the queue beforehand.
std::string openSslErrors()
{
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text.empty() ? std::string("no further detail") : text;
}

// The socket BIO of OpenSSL writes with write(), which raises SIGPIPE when the Dorirazedud has
// gone; a library must not end its host process for that. This BIO sends with MSG_NOSIGNAL.
int bioWrite(BIO *bio, const char *data, int size)
{
    const int fd = *static_cast<int *>(BIO_get_data(bio));
    // A retry flag left from the previous call would make a real failure look like a full socket
    // buffer to SSL_get_error().
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(fd, data, std::size_t(size), MSG_NOSIGNAL);
    if (sent < 0) {
        // These are no failures: the flag makes SSL_get_error() answer SSL_ERROR_WANT_WRITE, on
        // which the callers wait and try again.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            BIO_set_retry_write(bio);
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
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            BIO_set_retry_read(bio);
        return -1;
    }
    // Zero means that the peer ended the stream. No retry flag is set for it, so OpenSSL does not
    // take it for a lack of data.
    return int(received);
}

long bioControl(BIO *, int command, long, void *)
{
    // OpenSSL flushes its write BIO during the handshake and takes a result of zero as failure.
    // Nothing is buffered here, so a flush has succeeded at once; other commands are answered as
    // unsupported.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO *bio)
{
    // BIO_read() and BIO_write() refuse a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD *socketMethod()
{
    static BIO_METHOD *method = nullptr;
    static std::once_flag once;
    // The method table is built once and shared by every connection of the process, also when
    // several threads open their first one together. If it cannot be created, the pointer stays
    // null and open() reports that.
    std::call_once(once, [] {
        method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "Pellor socket");
        if (!method)
            return;
        BIO_meth_set_write(method, bioWrite);
        BIO_meth_set_read(method, bioRead);
        BIO_meth_set_ctrl(method, bioControl);
        BIO_meth_set_create(method, bioCreate);
    });
    return method;
}

// A key file with a pass phrase must fail to load, not wait for someone to type it.
int noPassPhrase(char *, int, int, void *)
{
    return 0;
}

// Tries the resolved addresses in their order until one connects; all attempts share the one
// deadline. fdOut is written on success alone, so after a failure the caller's descriptor is still
// -1 and its close() has no socket to close.
bool connectSocket(const std::string &host, int port, Clock::time_point deadline, int &fdOut,
                   std::string &error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    const std::string service = std::to_string(port);
    const int lookup = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    if (lookup != 0) {
        error = "cannot resolve " + host + ": " + ::gai_strerror(lookup);
        return false;
    }
    // Each failed address adds its reason to this text, as in "cannot connect to hub:4000:
    // Connection refused: No route to host". It is filled in before the first attempt, so it means
    // something only when the result is false.
    error = "cannot connect to " + host + ":" + service;
    for (addrinfo *a = addresses; a; a = a->ai_next) {
        // Non-blocking from the start, so that connect() returns EINPROGRESS and the wait is left
        // to poll(); close-on-exec keeps the descriptor out of programs this process starts.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                a->ai_protocol);
        if (fd < 0)
            continue;
        int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (result < 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // Counts as failed until SO_ERROR proves otherwise: a socket also becomes writable
            // when its connection attempt was refused.
            result = -1;
            if (::poll(&p, 1, remainingMs(deadline)) == 1) {
                int socketError = 0;
                socklen_t length = sizeof socketError;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) == 0
                    && socketError == 0)
                    result = 0;
                else
                    errno = socketError;
            } else {
                // poll() sets no errno on a time-out, and the message below is made from errno.
                errno = ETIMEDOUT;
            }
        }
        if (result == 0) {
            // Requests and acknowledgements are small and answered one by one: no coalescing.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::freeaddrinfo(addresses);
            fdOut = fd;
            return true;
        }
        error += std::string(": ") + std::strerror(errno);
        ::close(fd);
    }
    ::freeaddrinfo(addresses);
    return false;
}

}  // namespace

TlsConnection::~TlsConnection()
{
    close();
}

bool TlsConnection::open(const std::string &host, int port, const TlsFiles &files,
                         int timeoutMs, std::string &error)
{
    close();
    // One deadline covers the waits for the TCP connection and for the handshake: with timeoutMs
    // 5000, a connect wait of 1200 ms leaves about 3800 ms for the handshake.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ERR_clear_error();

    // Checked before the paths are looked at, so that a missing setting gets a message of its own.
    if (files.caCertificate.empty() || files.clientCertificate.empty() || files.clientKey.empty()) {
        error = "the TLS certificate authority, client certificate and client key must all be configured";
        return false;
    }
    // Each program of an installation starts in a folder of its own, so a name taken from the
    // working directory would trust, or present, whatever files lie in the folder a program was
    // started in.
    for (const std::string *path : {&files.caCertificate, &files.clientCertificate, &files.clientKey}) {
        if ((*path)[0] != '/') {
            error = "the TLS file " + *path + " is no absolute path; it must be named from the root";
            return false;
        }
    }
    context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        error = "cannot create the TLS context: " + openSslErrors();
        return false;
    }
    // The same lowest and highest version leaves TLS 1.3 as the single choice; a peer without it
    // fails the handshake.
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION);
    SSL_CTX_set_default_passwd_cb(context, noPassPhrase);
    // With partial writes SSL_write() may return after one record instead of the whole block,
    // which lets writeAll() see progress. The second mode lets a repeated write come from another
    // address than the first try.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_load_verify_locations(context, files.caCertificate.c_str(), nullptr) != 1) {
        error = "cannot read the certificate authority file " + files.caCertificate + ": "
                + openSslErrors();
        close();
        return false;
    }
    if (SSL_CTX_use_certificate_chain_file(context, files.clientCertificate.c_str()) != 1) {
        error = "cannot read the client certificate file " + files.clientCertificate + ": "
                + openSslErrors();
        close();
        return false;
    }
    // The key is compared with the certificate loaded just above, so the certificate has to come
    // first.
    if (SSL_CTX_use_PrivateKey_file(context, files.clientKey.c_str(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(context) != 1) {
        // Has to be read before openSslErrors() empties the queue. It separates a readable key of
        // another certificate from a file that cannot be loaded.
        const bool mismatch = ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH;
        error = (mismatch ? "the client key file " + files.clientKey
                                + " does not belong to the client certificate: "
                          : "cannot read the client key file " + files.clientKey + ": ")
                + openSslErrors();
        close();
        return false;
    }
    // The hub's certificate must chain to the installation's authority; OpenSSL also checks
    // that it is fit for a server (a certificate issued only for clients is refused).
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);

    if (!connectSocket(host, port, deadline, fd, error)) {
        close();
        return false;
    }
    // Every account of the machine holds the same installation certificates, so TLS cannot tell
    // this user's hub from another user's that listens on the port this one published earlier.
    // A hub on this machine must run under this account: nothing, not even the handshake, goes
    // to another's.
    uid_t hubAccount = 0;
    if (localPeerAccount(fd, hubAccount) && hubAccount != ::geteuid()) {
        error = "the Dorirazedud on " + host + ":" + std::to_string(port) + " runs under another account ("
                + std::to_string(hubAccount) + ") than this program (" + std::to_string(::geteuid()) + ")";
        close();
        return false;
    }
    BIO_METHOD *method = socketMethod();
    BIO *bio = method ? BIO_new(method) : nullptr;
    ssl = SSL_new(context);
    if (!bio || !ssl) {
        // Until SSL_set_bio() the BIO belongs to this function; ssl, if it was created, is freed
        // by close().
        if (bio)
            BIO_free(bio);
        error = "cannot create the TLS connection: " + openSslErrors();
        close();
        return false;
    }
    // The BIO keeps the address of the member, not its value, so this object must stay where it is
    // while ssl lives; the deleted copy operations help to keep that so.
    BIO_set_data(bio, &fd);
    // ssl owns the BIO from here on and SSL_free() releases it. One reference is enough when the
    // same BIO serves both directions.
    SSL_set_bio(ssl, bio, bio);
    SSL_set_connect_state(ssl);
    for (;;) {
        // SSL_get_error() also looks at the error queue; an old entry in it would turn a plain
        // "try again" into a fatal error.
        ERR_clear_error();
        const int result = SSL_connect(ssl);
        if (result == 1)
            break;
        const int reason = SSL_get_error(ssl, result);
        const bool wait = reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE;
        // The handshake needs both directions in turn, so the wait is for the one OpenSSL asked
        // for. Each round gets only the time that is left, not the full timeout again.
        if (!wait || !waitFor(reason == SSL_ERROR_WANT_WRITE, remainingMs(deadline))) {
            if (!wait) {
                // A rejected certificate is described better by the verification result than by
                // the general handshake error in the queue.
                const long verify = SSL_get_verify_result(ssl);
                error = "TLS handshake with " + host + " failed: "
                        + (verify != X509_V_OK ? std::string(X509_verify_cert_error_string(verify))
                                               : openSslErrors());
            } else {
                error = "TLS handshake with " + host + " timed out";
            }
            close();
            return false;
        }
    }
    return true;
}

// May be called repeatedly and on a half-opened connection, since each part is tested and then
// reset. The SSL object goes first because SSL_shutdown() still sends through fd.
void TlsConnection::close()
{
    if (ssl) {
        // Best effort: tell the hub this end is closing, without waiting for its answer.
        ERR_clear_error();
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ssl = nullptr;
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (context) {
        SSL_CTX_free(context);
        context = nullptr;
    }
    // Callers therefore put openSslErrors() into their message before they call close().
    ERR_clear_error();
}

bool TlsConnection::waitFor(bool forWriting, int timeoutMs)
{
    if (fd < 0)
        return false;
    pollfd p{fd, short(forWriting ? POLLOUT : POLLIN), 0};
    for (;;) {
        const int result = ::poll(&p, 1, timeoutMs);
        if (result < 0 && errno == EINTR)
            continue;
        // An error or hang-up also ends the wait; the next TLS call reports it.
        return result > 0;
    }
}

// Bytes that OpenSSL has already decrypted no longer make the socket readable, so SSL_pending() is
// asked first; poll() alone could wait although data is at hand.
bool TlsConnection::waitReadable(int timeoutMs)
{
    if (!ssl)
        return false;
    if (SSL_pending(ssl) > 0)
        return true;
    return waitFor(false, timeoutMs);
}

// The limit applies to each stall, not to the whole transfer: with 1000 ms, three pauses of 900 ms
// with progress between them still succeed. Before a retry, data and size are unchanged, as
// OpenSSL demands of a repeated write.
bool TlsConnection::writeAll(const char *data, std::size_t size, int stallTimeoutMs,
                             std::string &error)
{
    if (!ssl) {
        error = "not connected";
        return false;
    }
    while (size > 0) {
        // SSL_write() takes its length as an int; a larger block goes out in several rounds.
        const int chunk = int(std::min<std::size_t>(size, std::size_t(INT_MAX)));
        ERR_clear_error();
        const int written = SSL_write(ssl, data, chunk);
        if (written > 0) {
            data += written;
            size -= std::size_t(written);
            continue;
        }
        // Saved at once, because the calls that follow may overwrite errno before the message is
        // made.
        const int systemError = errno;
        const int reason = SSL_get_error(ssl, written);
        if ((reason == SSL_ERROR_WANT_WRITE || reason == SSL_ERROR_WANT_READ)
            && waitFor(reason == SSL_ERROR_WANT_WRITE, stallTimeoutMs))
            continue;
        if (reason == SSL_ERROR_WANT_WRITE || reason == SSL_ERROR_WANT_READ)
            error = "the Dorirazedud takes no data";
        else if (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
            error = std::string("sending failed: ") + std::strerror(systemError);
        else
            error = "sending failed: " + openSslErrors();
        close();
        return false;
    }
    return true;
}

// Reads until OpenSSL has nothing more to hand out. True may also mean that nothing had arrived,
// so the caller has to look at the size of the buffer.
bool TlsConnection::readAvailable(std::vector<char> &into, std::string &error)
{
    if (!ssl) {
        error = "not connected";
        return false;
    }
    // Bounded per call, so that a peer that keeps sending cannot hold the caller here.
    constexpr std::size_t slice = 64 * 1024;
    // Tested before each read, so one call can exceed it by less than one slice. Reaching it
    // returns true with the connection open, and the next call carries on with the rest.
    constexpr std::size_t limit = 16 * 1024 * 1024;
    std::size_t taken = 0;
    if (readScratch.size() < slice)
        readScratch.resize(slice);
    while (taken < limit) {
        ERR_clear_error();
        const int received = SSL_read(ssl, readScratch.data(), int(slice));
        if (received > 0) {
            into.insert(into.end(), readScratch.data(), readScratch.data() + received);
            taken += std::size_t(received);
            continue;
        }
        const int systemError = errno;
        const int reason = SSL_get_error(ssl, received);
        if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE)
            return true;
        // An orderly TLS close and a bare end of the TCP stream get the same message.
        if (reason == SSL_ERROR_ZERO_RETURN
            || (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && received == 0))
            error = "the Dorirazedud closed the connection";
        else if (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
            error = std::string("receiving failed: ") + std::strerror(systemError);
        else
            error = "receiving failed: " + openSslErrors();
        close();
        return false;
    }
    return true;
}

}  // namespace Pellor
