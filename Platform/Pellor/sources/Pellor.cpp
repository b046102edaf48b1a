// The exported C functions: handle and buffer bookkeeping around PellorClient. A handle is
// only ever used after it was found among the live client objects, so a stale or foreign
// handle gives an error result instead of touching freed memory; the same holds for buffers
// given back with orvFreeMemory. No exception leaves a function.
#include "Pellor.h"

#include "PellorClient.h"
#include "PellorSettings.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

using Pellor::PellorClient;

namespace {

// Guards the client table, the set of handed-out buffers and the token counter of
// orvCreateORVInterfaceObj. It is held only while these are read or changed, never during a call
// into a client, so a slow network call on one object does not hold up the others. The mutex is
// not recursive: handOut and clientOf lock it themselves and must not be called with it held.
std::mutex registryLock;

// Reached only with registryLock held. The local static is built at first use, so it does not
// depend on the initialisation order of other globals.
std::unordered_map<void *, std::shared_ptr<PellorClient>> &clients()
{
    static std::unordered_map<void *, std::shared_ptr<PellorClient>> map;
    return map;
}

// Addresses that handOut returned and orvFreeMemory has not yet taken back. Use only with
// registryLock held.
std::unordered_set<void *> &handedOut()
{
    static std::unordered_set<void *> set;
    return set;
}

// The live client behind a handle; the shared pointer keeps it alive for the call even when
// another thread destroys the handle meanwhile.
std::shared_ptr<PellorClient> clientOf(void *handle)
{
    std::lock_guard<std::mutex> guard(registryLock);
    auto found = clients().find(handle);
    return found == clients().end() ? nullptr : found->second;
}

// A copy of the bytes with a closing NUL, registered so that orvFreeMemory accepts it once.
char *handOut(const char *data, std::size_t size)
{
    // The extra byte means that even an empty text gets a real buffer, so null from here means
    // failure and not "empty". The memory comes from malloc because orvFreeMemory releases it with
    // free.
    char *buffer = static_cast<char *>(std::malloc(size + 1));
    if (!buffer)
        return nullptr;
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (size)
        std::memcpy(buffer, data, size);
    buffer[size] = '\0';
    // The insert can throw. An unregistered buffer would be refused by orvFreeMemory and leak, so
    // it is freed here and the call fails instead.
    try {
        std::lock_guard<std::mutex> guard(registryLock);
        handedOut().insert(buffer);
    } catch (...) {
        std::free(buffer);
        return nullptr;
    }
    return buffer;
}

// Callers can fail quietly by leaving the error text empty.
void logFailure(const char *function, const std::string &error)
{
    if (!error.empty())
        qWarning("Pellor: %s: %s", function, error.c_str());
}

// Common frame of most exported functions: finds the client, runs the call on it and logs a
// failure under the exported name. The result of the call is passed on unchanged; an unknown
// handle or an exception gives -1.
template <typename Call>
int guarded(const char *function, void *handle, Call call)
{
    try {
        const std::shared_ptr<PellorClient> client = clientOf(handle);
        if (!client) {
            qWarning("Pellor: %s: unknown client handle", function);
            return -1;
        }
        std::string error;
        // The registry lock is already released here, and the local shared pointer keeps the
        // client alive until the call is over.
        const int result = call(*client, error);
        if (result != 0)
            logFailure(function, error);
        return result;
    } catch (const std::exception &e) {
        qWarning("Pellor: %s: %s", function, e.what());
    } catch (...) {
        qWarning("Pellor: %s: unexpected failure", function);
    }
    return -1;
}

}  // namespace

extern "C" {

void *orvCreateORVInterfaceObj(void)
{
    // Handles are tokens that are never reused, so a handle kept after its destruction cannot
    // reach a later client object that happens to live at the same address.
    static std::uintptr_t lastToken = 0x5E110000;
    try {
        // Built before the lock is taken, so other threads do not wait for the constructor.
        auto client = std::make_shared<PellorClient>();
        std::lock_guard<std::mutex> guard(registryLock);
        // Advanced under the lock, so two threads cannot get the same token: the first handle is
        // 0x5E110010, the next 0x5E110020. A handle is only a key into the table and must never be
        // dereferenced.
        lastToken += 16;
        void *handle = reinterpret_cast<void *>(lastToken);
        clients().emplace(handle, std::move(client));
        return handle;
    } catch (...) {
        return nullptr;
    }
}

int orvDestroyORVInterfaceObj(void *handle)
{
    try {
        std::shared_ptr<PellorClient> client;
        {
            std::lock_guard<std::mutex> guard(registryLock);
            auto found = clients().find(handle);
            if (found == clients().end())
                return -1;
            // Moved out before the erase, so that the client outlives its table entry and can be
            // disconnected without the lock. Of two threads destroying the same handle, one finds
            // the entry and the other gets -1.
            client = std::move(found->second);
            clients().erase(found);
        }
        client->disconnect();
        return 0;
    } catch (...) {
        return -1;
    }
}

int orvConnectToDistributor(void *handle, const char *host, int port, char **pluginTypes)
{
    // Cleared before the handle is looked up, so the caller sees null after every failure, an
    // unknown handle included.
    if (pluginTypes)
        *pluginTypes = nullptr;
    return guarded(__func__, handle, [&](PellorClient &client, std::string &error) {
        if (!host || !pluginTypes) {
            error = "host or list argument missing";
            return -1;
        }
        std::string list;
        if (client.connect(host, port, Pellor::tlsFilesFromSettings(), list, error) != 0)
            return -1;
        *pluginTypes = handOut(list.data(), list.size());
        // Without the list the call reports failure, so the new connection is closed again rather
        // than left open behind a non-zero result.
        if (!*pluginTypes) {
            error = "out of memory";
            client.disconnect();
            return -1;
        }
        return 0;
    });
}

int orvDisconnectFromDistributor(void *handle)
{
    return guarded(__func__, handle, [](PellorClient &client, std::string &) {
        return client.disconnect();
    });
}

int orvIsConnected(void *handle)
{
    // Not logged: the callers test the connection on every start and every supervision tick.
    try {
        const std::shared_ptr<PellorClient> client = clientOf(handle);
        return client ? client->isConnected() : -1;
    } catch (...) {
        return -1;
    }
}

int orvStartUpPluginV2(void *handle, int *sourceID, int *targetID, const char *productName,
                       int mode)
{
    return guarded(__func__, handle, [&](PellorClient &client, std::string &error) {
        // Both identifiers are passed on as references, so the pointers must be tested before they
        // are dereferenced.
        if (!sourceID || !targetID || !productName) {
            error = "identifier or product name argument missing";
            return -1;
        }
        return client.startUpPlugin(*sourceID, *targetID, productName, mode, error);
    });
}

int orvExitPlugin(void *handle, int sourceID, int targetID)
{
    return guarded(__func__, handle, [&](PellorClient &client, std::string &error) {
        return client.exitPlugin(sourceID, targetID, error);
    });
}

int orvSendData(void *handle, int sourceID, int targetID, const char *dataType, int numdims,
                const int *dimensions, int bytes, const void *data)
{
    return guarded(__func__, handle, [&](PellorClient &client, std::string &error) {
        if (!dataType) {
            error = "data type argument missing";
            return -1;
        }
        return client.sendData(sourceID, targetID, dataType, numdims, dimensions, bytes, data,
                               error);
    });
}

int orvSendMarker(void *handle, int sourceID, int targetID, const char *markerType,
                  const char *marker)
{
    return guarded(__func__, handle, [&](PellorClient &client, std::string &error) {
        if (!markerType || !marker) {
            error = "marker argument missing";
            return -1;
        }
        // Type first, then marker, whereas encodeSendMarker takes the marker first. Both are plain
        // texts, so the compiler would not notice a swap.
        return client.sendMarker(sourceID, targetID, markerType, marker, error);
    });
}

int orvSendPluginSpecificMessage(void *handle, int sourceID, int targetID,
                                 const char *messageKey, const char *xml)
{
    return guarded(__func__, handle, [&](PellorClient &client, std::string &error) {
        if (!messageKey || !xml) {
            error = "message key or text argument missing";
            return -1;
        }
        return client.sendPluginSpecificMessage(sourceID, targetID, messageKey, xml, error);
    });
}

int orvRequestPluginInfo(void *handle, int sourceID, int targetID)
{
    return guarded(__func__, handle, [&](PellorClient &client, std::string &error) {
        return client.requestPluginInfo(sourceID, targetID, error);
    });
}

int orvPollResult(void *handle, int sourceID, int targetID, char **text)
{
    if (text)
        *text = nullptr;
    // Does not go through guarded, so a failing poll logs nothing here.
    try {
        const std::shared_ptr<PellorClient> client = clientOf(handle);
        if (!client || !text)
            return -1;
        std::string polled;
        // Negative means failure, zero nothing pending, positive a text in polled. Zero returns 0
        // with *text still null; for "binary" the caller gets 0 and a 7-byte buffer, closing NUL
        // included.
        const int result = client->poll(sourceID, targetID, polled);
        if (result < 0)
            return -1;
        if (result > 0) {
            *text = handOut(polled.data(), polled.size());
            if (!*text)
                return -1;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

int orvLastRequestID(void *handle, int sourceID, int targetID, long long *messageID)
{
    return guarded(__func__, handle, [&](PellorClient &client, std::string &error) {
        if (!messageID) {
            error = "identifier argument missing";
            return -1;
        }
        std::int64_t id = 0;
        // No error text is set here, so a non-zero result reaches the caller without a log line.
        const int result = client.lastRequestID(sourceID, targetID, id);
        *messageID = id;
        return result;
    });
}

int orvLastPolledID(void *handle, int sourceID, int targetID, long long *messageID)
{
    return guarded(__func__, handle, [&](PellorClient &client, std::string &error) {
        if (!messageID) {
            error = "identifier argument missing";
            return -1;
        }
        std::int64_t id = 0;
        const int result = client.lastPolledID(sourceID, targetID, id);
        *messageID = id;
        return result;
    });
}

int orvReadResultString(void *handle, int sourceID, int targetID, char **text)
{
    if (text)
        *text = nullptr;
    return guarded(__func__, handle, [&](PellorClient &client, std::string &error) {
        std::string result;
        // The pointer is tested first, so a call without a place for the text does not reach the
        // client's pending results.
        if (!text || client.readResultString(sourceID, targetID, result) != 0) {
            error = "no result text pending";
            return -1;
        }
        *text = handOut(result.data(), result.size());
        return *text ? 0 : -1;
    });
}

int orvReadResultBinary(void *handle, int sourceID, int targetID, int *length, char **data)
{
    if (data)
        *data = nullptr;
    if (length)
        *length = 0;
    return guarded(__func__, handle, [&](PellorClient &client, std::string &error) {
        // The data may contain NUL bytes, so only *length tells where it ends: for the bytes 41 00
        // 42 the length is 3, while the buffer holds 4 with the closing NUL.
        std::vector<char> result;
        if (!length || !data || client.readResultBinary(sourceID, targetID, result) != 0) {
            error = "no binary result pending";
            return -1;
        }
        *data = handOut(result.data(), result.size());
        if (!*data)
            return -1;
        *length = int(result.size());
        return 0;
    });
}

int orvFreeMemory(void * /*handle*/, void *buffer)
{
    // Buffers belong to the process, not to one client object: they outlive a destroyed
    // handle, and each is accepted exactly once.
    try {
        {
            std::lock_guard<std::mutex> guard(registryLock);
            // The address must leave the set before the memory is freed. In the other order,
            // another thread's malloc could get the same address and register it in between, and
            // this erase would then remove the new buffer's entry. Null and a second return both
            // end here with -1.
            if (!buffer || handedOut().erase(buffer) == 0)
                return -1;
        }
        std::free(buffer);
        return 0;
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
