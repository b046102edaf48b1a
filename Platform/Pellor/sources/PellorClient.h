#pragma once
// The client object behind a Pellor handle: one TLS connection to one Dorirazedud, the plug-in
// instances it started, and for each of them the answers that arrived and were not yet polled.
// Nothing runs in the background: answers are read from the connection whenever the caller
// polls, tests the connection or sends a request. Every public operation takes the object's
// lock, so callers on several threads are served one after the other.
#include "OscCodec.h"
#include "TlsConnection.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Pellor {

class PellorClient
{
public:
    // Waits: connection, handshake and the plug-in list each get at most connectTimeoutMs in
    // total; a send fails when the Dorirazedud takes nothing for sendStallTimeoutMs.
    static constexpr int connectTimeoutMs = 10000;
    static constexpr int sendStallTimeoutMs = 30000;

    PellorClient();

    // Plug-in types as the Dorirazedud lists them (";"-joined). The TLS files come from the
    // caller so that this class stays free of the settings store.
    int connect(const std::string &host, int port, const TlsFiles &files,
                std::string &pluginTypes, std::string &error);
    int disconnect();
    int isConnected();

    int startUpPlugin(int &sourceID, int &targetID, const char *productName, int mode,
                      std::string &error);
    int exitPlugin(int sourceID, int targetID, std::string &error);
    int sendData(int sourceID, int targetID, const char *dataType, int numdims,
                 const int *dimensions, int bytes, const void *data, std::string &error);
    int sendMarker(int sourceID, int targetID, const char *markerType, const char *marker,
                   std::string &error);
    int sendPluginSpecificMessage(int sourceID, int targetID, const char *messageKey,
                                  const char *xml, std::string &error);
    int requestPluginInfo(int sourceID, int targetID, std::string &error);

    // poll: 1 = text filled, 0 = nothing pending, -1 = connection lost (nothing pending).
    int poll(int sourceID, int targetID, std::string &text);
    // The message identifier of the last request sent to the instance, and of the
    // acknowledgement last handed out by poll (0 when the last text was no acknowledgement).
    // -1 for an instance this object does not know.
    int lastRequestID(int sourceID, int targetID, std::int64_t &messageID);
    int lastPolledID(int sourceID, int targetID, std::int64_t &messageID);
    // 0 = the oldest pending result handed over, -1 = none pending.
    int readResultString(int sourceID, int targetID, std::string &text);
    int readResultBinary(int sourceID, int targetID, std::vector<char> &bytes);

    std::int32_t sourceIdentifier() const { return ownSourceID; }

private:
    struct Instance {
        std::deque<std::string> pollTexts;
        // Beside each poll text: the message identifier it answers (0 for no acknowledgement).
        std::deque<std::int64_t> pollIDs;
        std::int64_t lastRequestID = 0;
        std::int64_t lastPolledID = 0;
        std::deque<std::string> resultTexts;
        std::deque<std::vector<char>> resultBinaries;
    };
    using Pair = std::pair<std::int32_t, std::int32_t>;

    void dropConnection(const std::string &reason);
    bool sendFrame(const std::vector<char> &payload, std::string &error);
    bool ensureConnected(std::string &error);
    // Reads what has arrived and files every complete answer under its instance.
    void receive();
    // The next complete frame of the receive buffer (empty frames are skipped); Bad for a
    // length out of bounds, after which the stream cannot be trusted.
    enum class FrameState { Complete, Incomplete, Bad };
    FrameState nextFrame(const char *&data, std::size_t &size);
    void compactReceived();
    void fileAnswer(PellorOsc::Answer &answer);
    // The next message identifier, remembered as the instance's last request.
    std::int64_t takeMessageID(std::int32_t sourceID, std::int32_t targetID);

    std::mutex lock;
    TlsConnection connection;
    bool connected = false;
    std::int32_t ownSourceID;
    std::int64_t nextMessageID = 1;
    std::vector<char> received;
    std::size_t receivedOffset = 0;
    std::vector<char> sendBuffer;
    std::map<Pair, Instance> instances;
};

}  // namespace Pellor
