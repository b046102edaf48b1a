/*
 * Runs the client end of a framed protocol over TLS: each frame is a four-byte big-endian length
 * followed by its payload. Requests pass from the public operations through a private check of the
 * connection to a blocking write, while arriving bytes gather in one buffer, are cut into frames,
 * decoded and queued under the source and target pair they name. Callers then take the queued
 * texts and results one at a time. The private helpers expect the lock to be held and never take
 * it; as std::mutex is not recursive, a public operation must not call another one that locks.
 */
#include "PellorClient.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <random>

namespace Pellor {

namespace {

// Identifiers below 5 belong to the viewer's own plots, which share the data provider with the
// plug-ins; target identifiers are unique in the process because the schedulers key one table
// by them over two client objects.
constexpr std::int32_t firstTargetID = 5;

// The counter is shared by all client objects, which hold different locks, so it has to be atomic.
// Results run from 5 to INT_MAX - 1: n = 0 gives 5, n = 1 gives 6, and n = 2147483642 starts again
// at 5 instead of overflowing into negative numbers.
std::int32_t allocateTargetID()
{
    static std::atomic<std::uint32_t> counter{0};
    const std::uint32_t n = counter.fetch_add(1);
    return firstTargetID + std::int32_t(n % std::uint32_t(INT_MAX - firstTargetID));
}

// The hub ties each pair to the connection that started it, so pairs must not collide between
// the viewer, the schedulers and their several client objects: each object takes a random
// source identifier.
std::int32_t randomSourceID()
{
    std::random_device device;
    std::uniform_int_distribution<std::int32_t> range(1, INT_MAX);
    // The range starts at 1, so zero and negative identifiers never come out.
    return range(device);
}

// The bytes 00 00 01 02 give 258. Reading through unsigned char matters where char is signed, as a
// byte of 0x80 or more would otherwise spread its sign over the higher bits. A set top bit gives a
// negative result, which nextFrame refuses.
std::int32_t bigEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return std::int32_t((std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16)
                        | (std::uint32_t(u[2]) << 8) | std::uint32_t(u[3]));
}

// The inverse of bigEndian32: 258 is written as 00 00 01 02, whatever the byte order of the
// machine.
void putLength(char *p, std::uint32_t length)
{
    p[0] = char(length >> 24);
    p[1] = char(length >> 16);
    p[2] = char(length >> 8);
    p[3] = char(length);
}

}  // namespace

// The source identifier is drawn once and kept through every reconnect of this object.
PellorClient::PellorClient() : ownSourceID(randomSourceID()) {}

// Ends the stream but leaves the instances alone, so answers already filed can still be polled
// after a loss; connect and disconnect clear them themselves.
void PellorClient::dropConnection(const std::string &reason)
{
    // Only the loss of an established connection is logged. Deliberate closes pass an empty
    // reason, and during connect the flag is still false, so failures there reach the caller
    // through the error text alone.
    if (connected && !reason.empty())
        qWarning("Pellor: connection to the Dorirazedud lost: %s", reason.c_str());
    connection.close();
    connected = false;
    // A partial frame of the old stream must not stay in front of the bytes of the next one, or
    // every later length would be read from the wrong place.
    received.clear();
    receivedOffset = 0;
}

bool PellorClient::ensureConnected(std::string &error)
{
    // A close of the hub that arrived since the last poll is only seen by reading; a request
    // written after it would still be taken by the socket and reported as sent.
    receive();
    if (connected)
        return true;
    error = "not connected to the Dorirazedud";
    return false;
}

bool PellorClient::sendFrame(const std::vector<char> &payload, std::string &error)
{
    // An empty payload is taken as the encoder's sign of failure. Nothing has been written yet, so
    // the connection stays usable.
    if (payload.empty()) {
        error = "the request cannot be encoded";
        return false;
    }
    // Length and payload go out in one write from a buffer that is kept between requests; a
    // payload of 10 bytes makes 14 bytes here.
    sendBuffer.resize(4 + payload.size());
    putLength(sendBuffer.data(), std::uint32_t(payload.size()));
    std::copy(payload.begin(), payload.end(), sendBuffer.begin() + 4);
    if (connection.writeAll(sendBuffer.data(), sendBuffer.size(), sendStallTimeoutMs, error))
        return true;
    // Part of the frame may already be out, and the hub would take the start of the next request
    // for the rest of this one, so the stream cannot be continued.
    dropConnection(error);
    return false;
}

// Consumes a frame by moving receivedOffset and copies nothing: data points into the receive
// buffer and holds only until that buffer is changed. With 11 bytes holding a 3-byte frame and an
// empty one, the first call returns the 3 bytes and leaves the offset at 7; the second skips the
// empty frame, reaches 11 and reports Incomplete.
PellorClient::FrameState PellorClient::nextFrame(const char *&data, std::size_t &size)
{
    for (;;) {
        const std::size_t available = received.size() - receivedOffset;
        if (available < 4)
            return FrameState::Incomplete;
        const std::int32_t length = bigEndian32(received.data() + receivedOffset);
        if (length < 0 || length > PellorOsc::maxFramePayload)
            return FrameState::Bad;
        // The offset has not moved yet, so the same length is read again once more bytes have
        // arrived.
        if (available - 4 < std::size_t(length))
            return FrameState::Incomplete;
        data = received.data() + receivedOffset + 4;
        size = std::size_t(length);
        receivedOffset += 4 + std::size_t(length);
        if (length > 0)
            return FrameState::Complete;
    }
}

void PellorClient::compactReceived()
{
    // Moving a large partial frame on every poll would cost more than it saves; the front is
    // cut once everything was taken or it has grown large.
    if (receivedOffset == received.size()) {
        received.clear();
        receivedOffset = 0;
    } else if (receivedOffset > 1024 * 1024) {
        received.erase(received.begin(), received.begin() + std::ptrdiff_t(receivedOffset));
        receivedOffset = 0;
    }
}

// Frames are filed before the outcome of the read is acted on, so answers that came in together
// with the hub's close still reach their instances.
void PellorClient::receive()
{
    if (!connected)
        return;
    std::string error;
    const bool open = connection.readAvailable(received, error);
    const char *data = nullptr;
    std::size_t size = 0;
    FrameState state;
    while ((state = nextFrame(data, size)) == FrameState::Complete) {
        std::vector<PellorOsc::Answer> answers;
        std::string reason;
        if (!PellorOsc::decodeAnswers(data, size, answers, reason)) {
            qWarning("Pellor: unreadable answer of the Dorirazedud dropped (%s)", reason.c_str());
            // The length prefix has already marked where the next frame begins, so one undecodable
            // payload costs only its own answers.
            continue;
        }
        for (PellorOsc::Answer &answer : answers)
            fileAnswer(answer);
    }
    if (state == FrameState::Bad) {
        dropConnection("frame length out of bounds");
        return;
    }
    compactReceived();
    if (!open)
        dropConnection(error);
}

// Adds to pollTexts and pollIDs always in pairs, since poll pops them together. A result goes into
// its own queue and leaves a short notice, "string" or "binary", among the poll texts, which tells
// the caller which read method to use.
void PellorClient::fileAnswer(PellorOsc::Answer &answer)
{
    auto found = instances.find(Pair(answer.sourceID, answer.targetID));
    if (found == instances.end())
        return;  // not an instance of this object (an answer to a pair nobody routed)
    Instance &instance = found->second;
    switch (answer.kind) {
    case PellorOsc::Answer::Acknowledge:
        // An acknowledgement with the text "exitPlugin" becomes "acknowledge:exitPlugin", the
        // exact spelling poll compares with before it removes an instance.
        instance.pollTexts.push_back("acknowledge:" + answer.text);
        instance.pollIDs.push_back(answer.messageID);
        break;
    case PellorOsc::Answer::Error:
        instance.pollTexts.push_back("error: " + answer.text);
        instance.pollIDs.push_back(0);
        break;
    case PellorOsc::Answer::ResultString:
        instance.resultTexts.push_back(std::move(answer.text));
        instance.pollTexts.push_back("string");
        instance.pollIDs.push_back(0);
        break;
    case PellorOsc::Answer::ResultBinary:
        instance.resultBinaries.push_back(std::move(answer.bytes));
        instance.pollTexts.push_back("binary");
        instance.pollIDs.push_back(0);
        break;
    case PellorOsc::Answer::RequestExit:
        instance.pollTexts.push_back("requestExit");
        instance.pollIDs.push_back(0);
        break;
    case PellorOsc::Answer::WaitABit:
    case PellorOsc::Answer::KeepAlive:
        break;  // nothing for the caller
    }
}

// Returns 0 only once the hub has sent its plug-in list. The previous connection and its unread
// answers are gone even when the new attempt fails, including for a port out of range.
int PellorClient::connect(const std::string &host, int port, const TlsFiles &files,
                          std::string &pluginTypes, std::string &error)
{
    std::lock_guard<std::mutex> guard(lock);
    // A new connection starts afresh: the hub has ended the plug-ins of the old one.
    dropConnection(std::string());
    instances.clear();
    if (port < 1 || port > 65535) {
        error = "port " + std::to_string(port) + " out of range";
        return -1;
    }
    if (!connection.open(host, port, files, connectTimeoutMs, error))
        return -1;
    if (!sendFrame(PellorOsc::encodeAskAvailablePlugins(0, 0), error)) {
        // In TLS 1.3 the hub judges the client certificate after the handshake; a refusal then
        // shows as a connection that ends under the first request.
        error = "the Dorirazedud ended the connection after the handshake (" + error
                + "); it may have refused this installation's client certificate";
        return -1;
    }
    // On a fresh connection the first frame is the answer: raw text with a closing NUL.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs);
    // Reads first and waits afterwards, so an answer that is already there is taken without a
    // wait, and one split over several reads is put together in the receive buffer.
    for (;;) {
        if (!connection.readAvailable(received, error)) {
            error = "the Dorirazedud ended the connection after the handshake (" + error
                    + "); it may have refused this installation's client certificate";
            dropConnection(std::string());
            return -1;
        }
        const char *data = nullptr;
        std::size_t size = 0;
        const FrameState state = nextFrame(data, size);
        if (state == FrameState::Bad) {
            error = "the Dorirazedud's answer has a length out of bounds";
            dropConnection(std::string());
            return -1;
        }
        if (state == FrameState::Complete) {
            // The copy must come before compactReceived, which may clear the buffer data points
            // into. Without a NUL, find returns the end of the frame and the whole payload is
            // taken.
            pluginTypes.assign(data, std::find(data, data + size, '\0'));
            compactReceived();
            // Set last, because receive does nothing until then and so cannot take the list for an
            // ordinary answer. Bytes behind the first frame stay buffered for it.
            connected = true;
            return 0;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Each wait gets only what is left of one deadline: after 4 seconds of the 10 it lasts at
        // most 6000 ms, so a slow trickle of bytes cannot prolong the whole.
        if (left.count() <= 0 || !connection.waitReadable(int(left.count()))) {
            error = "the Dorirazedud did not send its plug-in list";
            dropConnection(std::string());
            return -1;
        }
    }
}

int PellorClient::disconnect()
{
    std::lock_guard<std::mutex> guard(lock);
    dropConnection(std::string());
    instances.clear();
    return 0;
}

// Follows the 0 or -1 convention of the other operations, so 0 means connected and the result must
// not be used as a truth value.
int PellorClient::isConnected()
{
    std::lock_guard<std::mutex> guard(lock);
    receive();
    return connected ? 0 : -1;
}

// A return of 0 says that the request was written, not that the plug-in runs; the hub's answer
// comes through poll. The two identifiers are set only on success.
int PellorClient::startUpPlugin(int &sourceID, int &targetID, const char *productName, int mode,
                                std::string &error)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!ensureConnected(error))
        return -1;
    const std::int32_t target = allocateTargetID();
    const Pair pair(ownSourceID, target);
    // Listed before the request goes out, so that no answer to it can arrive unclaimed.
    instances[pair] = Instance();
    if (!sendFrame(PellorOsc::encodeStartupPluginV2(ownSourceID, target,
                                                    takeMessageID(ownSourceID, target),
                                                    productName, mode),
                   error)) {
        instances.erase(pair);
        return -1;
    }
    sourceID = ownSourceID;
    targetID = target;
    return 0;
}

// The instance stays listed after the request, so that its remaining answers and the
// acknowledgement can still be filed; poll removes it.
int PellorClient::exitPlugin(int sourceID, int targetID, std::string &error)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!ensureConnected(error))
        return -1;
    return sendFrame(PellorOsc::encodeExitPlugin(sourceID, targetID, takeMessageID(sourceID, targetID)), error) ? 0 : -1;
}

int PellorClient::sendMarker(int sourceID, int targetID, const char *markerType,
                             const char *marker, std::string &error)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!ensureConnected(error))
        return -1;
    // The encoder takes the marker before its type, the reverse of this method's parameters. Both
    // are plain character pointers, so the compiler would not notice an exchange.
    return sendFrame(PellorOsc::encodeSendMarker(sourceID, targetID, takeMessageID(sourceID, targetID), marker,
                                                 markerType),
                     error)
               ? 0
               : -1;
}

int PellorClient::sendPluginSpecificMessage(int sourceID, int targetID, const char *messageKey,
                                            const char *xml, std::string &error)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!ensureConnected(error))
        return -1;
    return sendFrame(PellorOsc::encodeSendPluginSpecificMessage(sourceID, targetID,
                                                                takeMessageID(sourceID, targetID),
                                                                messageKey, xml),
                     error)
               ? 0
               : -1;
}

int PellorClient::requestPluginInfo(int sourceID, int targetID, std::string &error)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!ensureConnected(error))
        return -1;
    return sendFrame(PellorOsc::encodeRequestPluginInfo(sourceID, targetID, takeMessageID(sourceID, targetID)), error)
               ? 0
               : -1;
}

int PellorClient::sendData(int sourceID, int targetID, const char *dataType, int numdims,
                           const int *dimensions, int bytes, const void *data, std::string &error)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!ensureConnected(error))
        return -1;
    // This check and the size limit below refuse the block before anything is written, so the
    // connection survives both.
    if (numdims < 0 || bytes < 0 || (numdims > 0 && !dimensions) || (bytes > 0 && !data)) {
        error = "data block without its dimensions or bytes";
        return -1;
    }
    PellorOsc::SendDataEncoder encoder(sourceID, targetID, takeMessageID(sourceID, targetID), dataType, numdims,
                                       dimensions, bytes, data);
    const std::int64_t total = encoder.payloadSize();
    if (total > PellorOsc::maxFramePayload) {
        error = "data block of " + std::to_string(bytes) + " bytes is too large for one frame";
        return -1;
    }
    // The frame goes out in slices of one buffer; a failure part-way leaves the stream cut,
    // so it drops the connection (sendFrame's rule as well).
    constexpr std::size_t slice = 1024 * 1024;
    sendBuffer.resize(slice);
    putLength(sendBuffer.data(), std::uint32_t(total));
    bool first = true;
    for (;;) {
        // Only the first slice keeps four bytes free for the length. If the encoder fills every
        // slice, a payload of 2000000 bytes goes out as 4 + 1048572 and then 951428; the next call
        // produces nothing and ends the loop.
        const std::size_t start = first ? 4 : 0;
        const std::size_t produced = encoder.next(sendBuffer.data() + start, slice - start);
        if (start + produced == 0)
            break;
        if (!connection.writeAll(sendBuffer.data(), start + produced, sendStallTimeoutMs, error)) {
            dropConnection(error);
            return -1;
        }
        first = false;
    }
    return 0;
}

// Queued texts are handed out before a lost connection is reported, so -1 appears only when
// nothing is left for the instance. A pair that is not listed, such as one already removed below,
// gives 0.
int PellorClient::poll(int sourceID, int targetID, std::string &text)
{
    std::lock_guard<std::mutex> guard(lock);
    receive();
    auto found = instances.find(Pair(sourceID, targetID));
    if (found == instances.end())
        return 0;
    Instance &instance = found->second;
    if (!instance.pollTexts.empty()) {
        text = std::move(instance.pollTexts.front());
        instance.pollTexts.pop_front();
        instance.lastPolledID = instance.pollIDs.front();
        instance.pollIDs.pop_front();
        // Nothing follows the acknowledged end of an instance.
        if (text == "acknowledge:exitPlugin" && instance.pollTexts.empty()
            && instance.resultTexts.empty() && instance.resultBinaries.empty())
            instances.erase(found);
        return 1;
    }
    return connected ? 0 : -1;
}

int PellorClient::lastRequestID(int sourceID, int targetID, std::int64_t &messageID)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = instances.find(Pair(sourceID, targetID));
    if (found == instances.end())
        return -1;
    messageID = found->second.lastRequestID;
    return 0;
}

int PellorClient::lastPolledID(int sourceID, int targetID, std::int64_t &messageID)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = instances.find(Pair(sourceID, targetID));
    if (found == instances.end())
        return -1;
    messageID = found->second.lastPolledID;
    return 0;
}

// One counter serves all instances and is not reset by connect, and it starts at 1 so that 0 can
// mean none. Two instances started in turn get 1 and 2; a marker to the first then takes 3,
// leaving 3 and 2 as their last requests. An identifier is used up even if the send fails.
std::int64_t PellorClient::takeMessageID(std::int32_t sourceID, std::int32_t targetID)
{
    const std::int64_t id = nextMessageID++;
    auto found = instances.find(Pair(sourceID, targetID));
    if (found != instances.end())
        found->second.lastRequestID = id;
    return id;
}

// Does not read from the connection: it finds only what an earlier poll, connection test or
// request has filed.
int PellorClient::readResultString(int sourceID, int targetID, std::string &text)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = instances.find(Pair(sourceID, targetID));
    if (found == instances.end() || found->second.resultTexts.empty())
        return -1;
    text = std::move(found->second.resultTexts.front());
    found->second.resultTexts.pop_front();
    return 0;
}

int PellorClient::readResultBinary(int sourceID, int targetID, std::vector<char> &bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = instances.find(Pair(sourceID, targetID));
    if (found == instances.end() || found->second.resultBinaries.empty())
        return -1;
    bytes = std::move(found->second.resultBinaries.front());
    found->second.resultBinaries.pop_front();
    return 0;
}

}  // namespace Pellor
