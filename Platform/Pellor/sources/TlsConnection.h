#pragma once
// One TLS 1.3 client connection with a client certificate, on a non-blocking socket so that
// every wait has a deadline and reading never blocks the caller. The hub's certificate must
// chain to the installation's certificate authority. Not thread-safe: the client object
// serialises all use.
#include <cstddef>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace Pellor {

struct TlsFiles {
    std::string caCertificate;
    std::string clientCertificate;
    std::string clientKey;
};

class TlsConnection
{
public:
    TlsConnection() = default;
    ~TlsConnection();
    TlsConnection(const TlsConnection &) = delete;
    TlsConnection &operator=(const TlsConnection &) = delete;

    // TCP connection and TLS handshake, both within timeoutMs. False with a reason; the three
    // files must be named by absolute paths.
    bool open(const std::string &host, int port, const TlsFiles &files, int timeoutMs,
              std::string &error);
    void close();
    bool isOpen() const { return ssl != nullptr; }

    // Writes all bytes; fails when the peer takes nothing for stallTimeoutMs or the connection
    // breaks. A failure closes the connection.
    bool writeAll(const char *data, std::size_t size, int stallTimeoutMs, std::string &error);

    // Appends what has arrived, without waiting. False when the connection is closed or broken
    // (it is then closed here); what arrived before that is appended all the same.
    bool readAvailable(std::vector<char> &into, std::string &error);

    // Waits up to timeoutMs for something to read. False on time-out.
    bool waitReadable(int timeoutMs);

private:
    bool waitFor(bool forWriting, int timeoutMs);

    int fd = -1;
    // What SSL_read hands out lands here first: the caller's buffer grows only by what came.
    std::vector<char> readScratch;
    SSL_CTX *context = nullptr;
    SSL *ssl = nullptr;
};

}  // namespace Pellor
