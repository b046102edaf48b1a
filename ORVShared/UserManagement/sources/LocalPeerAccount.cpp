/*
 * Finds the owner of a local TCP connection by reading the kernel's tables as text.
 * localPeerAccount takes both ends of the socket, brings them to one 16-byte form with endpointOf,
 * and compares them with each row, which parseTableEndpoint brings to the same form. The first row
 * that mirrors the socket supplies the account; account stays untouched when the result is false.
 */
#include "LocalPeerAccount.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// An address of either family as the 16 bytes of IPv6, IPv4 in its mapped form, with the port.
bool endpointOf(const sockaddr_storage &address, unsigned char (&bytes)[16], unsigned &port)
{
    std::memset(bytes, 0, sizeof bytes);
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        bytes[10] = bytes[11] = 0xFF;
        std::memcpy(bytes + 12, &v4.sin_addr, 4);
        port = ntohs(v4.sin_port);
        return true;
    }
    if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        std::memcpy(bytes, &v6.sin6_addr, 16);
        port = ntohs(v6.sin6_port);
        return true;
    }
    return false;
}

// One "ADDRESS:PORT" of the kernel's connection tables: the address as 32-bit words printed in
// the machine's byte order (one word for IPv4, four for IPv6), the port in hexadecimal.
bool parseTableEndpoint(const std::string &text, unsigned char (&bytes)[16], unsigned &port)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || (colon != 8 && colon != 32))
        return false;
    std::memset(bytes, 0, sizeof bytes);
    const std::size_t words = colon / 8;
    unsigned char *target = words == 1 ? bytes + 12 : bytes;
    if (words == 1)
        bytes[10] = bytes[11] = 0xFF;
    for (std::size_t w = 0; w < words; ++w) {
        // Copying the word as a number undoes the kernel's printing: on a little-endian machine
        // "0100007F" is 0x0100007F, whose bytes in memory are 7F 00 00 01, the network order that
        // endpointOf yields.
        const uint32_t word = uint32_t(std::stoul(text.substr(8 * w, 8), nullptr, 16));
        std::memcpy(target + 4 * w, &word, 4);
    }
    port = unsigned(std::stoul(text.substr(colon + 1), nullptr, 16));
    return true;
}

}  // namespace

bool localPeerAccount(int fd, uid_t &account)
{
    sockaddr_storage near{}, far{};
    socklen_t nearLength = sizeof near, farLength = sizeof far;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&near), &nearLength) != 0
        || ::getpeername(fd, reinterpret_cast<sockaddr *>(&far), &farLength) != 0)
        return false;
    unsigned char nearBytes[16], farBytes[16];
    unsigned nearPort = 0, farPort = 0;
    if (!endpointOf(near, nearBytes, nearPort) || !endpointOf(far, farBytes, farPort))
        return false;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits;
            unsigned long owner = 0;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner))
                continue;
            unsigned char localBytes[16], remoteBytes[16];
            unsigned localPort = 0, remotePort = 0;
            try {
                if (!parseTableEndpoint(local, localBytes, localPort)
                    || !parseTableEndpoint(remote, remoteBytes, remotePort))
                    continue;
            } catch (const std::exception &) {
                // std::stoul throws on text that is no number; such a row is skipped and the
                // search goes on.
                continue;
            }
            // The row wanted belongs to the far process, so its local end is our far end.
            // Comparing without the swap would find our own socket and report our own account.
            if (localPort == farPort && remotePort == nearPort
                && std::memcmp(localBytes, farBytes, 16) == 0
                && std::memcmp(remoteBytes, nearBytes, 16) == 0) {
                account = uid_t(owner);
                return true;
            }
        }
    }
    return false;
}

