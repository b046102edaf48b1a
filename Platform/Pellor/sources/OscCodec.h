#pragma once
// The Dorirazedud's wire format as the client sees it. Every frame is a 4-byte big-endian
// payload length followed by the payload; requests are OSC 1.0 messages, answers are OSC 1.0
// messages too, except the answer to "/askAvailablePlugins", which is raw UTF-8 text with a
// closing NUL byte.
//
// Requests (type tags after the address):
//   /startupPluginV2            i sourceID, i targetID, h messageID, s productName, i mode
//   /sendData                   i sourceID, i targetID, h messageID, s dataType, i numdims,
//                               numdims x i, i bytes, bytes x c
//   /sendPluginSpecificMessage  i sourceID, i targetID, h messageID, s messageType, s xmlString
//   /sendMarker                 i sourceID, i targetID, h messageID, s markerString, s markerType
//   /exitPlugin                 i sourceID, i targetID, h messageID
//   /requestPluginInfo          i sourceID, i targetID, h messageID
//   /askAvailablePlugins        i sourceID, i targetID
// Answers:
//   /acknowledge                i sourceID, i targetID, h messageID, s messageType
//   /error                      i sourceID, i targetID, s errorText
//   /answerGetResultString      i sourceID, i targetID, s resultText
//   /answerGetResultBinary      i sourceID, i targetID, i byteCount, byteCount x c
//   /requestExit                i sourceID, i targetID
//   /waitABit                   i sourceID, i targetID, i seconds
//   /keepalive                  i sourceID, i targetID
// A c argument is one 32-bit word holding the byte as a signed 8-bit value widened with its
// sign (0x41 is 00 00 00 41, 0xFF is FF FF FF FF); the receiver takes the lowest byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PellorOsc {

// The largest frame payload either side accepts. A 10-second block of 256 channels at 2 kHz in
// 32-bit samples is about 102 MB on the wire (five bytes per data byte: its word and its tag).
constexpr std::int64_t maxFramePayload = 256LL * 1024 * 1024;

// Small requests, encoded with oscpack. Each returns the payload (without the frame length);
// empty when the message does not fit the buffer (which the sizes below rule out).
std::vector<char> encodeStartupPluginV2(std::int32_t sourceID, std::int32_t targetID,
                                        std::int64_t messageID, const char *productName,
                                        std::int32_t mode);
std::vector<char> encodeSendPluginSpecificMessage(std::int32_t sourceID, std::int32_t targetID,
                                                  std::int64_t messageID, const char *messageType,
                                                  const char *xmlString);
std::vector<char> encodeSendMarker(std::int32_t sourceID, std::int32_t targetID,
                                   std::int64_t messageID, const char *markerString,
                                   const char *markerType);
std::vector<char> encodeExitPlugin(std::int32_t sourceID, std::int32_t targetID,
                                   std::int64_t messageID);
std::vector<char> encodeRequestPluginInfo(std::int32_t sourceID, std::int32_t targetID,
                                          std::int64_t messageID);
std::vector<char> encodeAskAvailablePlugins(std::int32_t sourceID, std::int32_t targetID);

// "/sendData" is produced in slices, since its tag run and data run are large (a 20 MB block
// makes a payload of about 100 MB): the encoder hands out the payload piece by piece into a
// buffer of the caller's, so the whole payload never exists in memory at once.
class SendDataEncoder
{
public:
    // The counts must not be negative; dimensions and data must hold numdims and bytes values.
    SendDataEncoder(std::int32_t sourceID, std::int32_t targetID, std::int64_t messageID,
                    const char *dataType, int numdims, const int *dimensions, int bytes,
                    const void *data);

    std::int64_t payloadSize() const { return total; }
    // Writes the next at most capacity bytes (capacity at least 4, so a data word always fits)
    // of the payload; 0 once everything was handed out.
    std::size_t next(char *out, std::size_t capacity);

private:
    std::vector<char> head;   // address and the type tags before the c run
    std::vector<char> middle; // the tag string's closing NULs and every argument before the data
    const unsigned char *data;
    std::int64_t bytes;
    std::int64_t total;
    std::int64_t position = 0;
};

// Writes 4 * count bytes: one c word per data byte.
void encodeCharWords(const unsigned char *data, std::size_t count, char *out);

// One decoded answer of the Dorirazedud.
struct Answer {
    enum Kind { Acknowledge, Error, ResultString, ResultBinary, RequestExit, WaitABit, KeepAlive };
    Kind kind = KeepAlive;
    std::int32_t sourceID = 0;
    std::int32_t targetID = 0;
    std::int64_t messageID = 0;
    std::int32_t seconds = 0;
    std::string text;          // message type, error text or result text
    std::vector<char> bytes;   // binary result
};

// Decodes one OSC packet (a message, or a bundle of messages) into answers. False with a reason
// for a packet that is not OSC, an unknown address or a wrong argument list; nothing of such a
// packet is used.
bool decodeAnswers(const char *data, std::size_t size, std::vector<Answer> &answers,
                   std::string &error);

}  // namespace PellorOsc
