#include "OscCodec.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cstring>

namespace PellorOsc {

namespace {

// Room for the fixed part of every request: address, tags, identifiers and padding.
constexpr std::size_t fixedCapacity = 256;

std::size_t textLength(const char *text)
{
    return text ? std::strlen(text) : 0;
}

std::size_t padded(std::size_t lengthWithNul)
{
    return (lengthWithNul + 3) & ~std::size_t(3);
}

std::vector<char> finish(const osc::OutboundPacketStream &stream)
{
    return std::vector<char>(stream.Data(), stream.Data() + stream.Size());
}

template <typename Build>
std::vector<char> encode(std::size_t capacity, Build build)
{
    std::vector<char> buffer(capacity);
    try {
        osc::OutboundPacketStream stream(buffer.data(), buffer.size());
        build(stream);
        return finish(stream);
    } catch (const osc::Exception &) {
        return {};
    }
}

void putBigEndian32(std::vector<char> &out, std::uint32_t value)
{
    out.push_back(char(value >> 24));
    out.push_back(char(value >> 16));
    out.push_back(char(value >> 8));
    out.push_back(char(value));
}

void putString(std::vector<char> &out, const char *text)
{
    const std::size_t length = textLength(text);
    out.insert(out.end(), text, text + length);
    out.resize(out.size() + padded(length + 1) - length, '\0');
}

std::int32_t argumentInt32(osc::ReceivedMessageArgumentStream &stream)
{
    osc::int32 value = 0;
    stream >> value;
    return std::int32_t(value);
}

std::string argumentString(osc::ReceivedMessageArgumentStream &stream)
{
    const char *value = nullptr;
    stream >> value;
    return value ? std::string(value) : std::string();
}

// oscpack steps over a blob by its size word without stopping when that word or the blob lies
// beyond the message, and then reads the next argument from wherever that lands. No answer
// carries a tag but i, h, s and c, so a message with any other tag is refused before oscpack
// reads its arguments.
void checkTypeTags(const char *data, std::size_t size)
{
    const char *addressEnd = static_cast<const char *>(std::memchr(data, '\0', size));
    if (!addressEnd)
        return;  // oscpack refuses it
    const std::size_t tagsAt = padded(std::size_t(addressEnd - data) + 1);
    if (tagsAt >= size || data[tagsAt] != ',')
        return;  // no arguments, or oscpack refuses it
    for (std::size_t at = tagsAt + 1; at < size && data[at] != '\0'; ++at) {
        if (!std::strchr("ihsc", data[at]))
            throw osc::MalformedMessageException("argument of a type no answer carries");
    }
}

Answer decodeMessage(const osc::ReceivedMessage &message)
{
    Answer answer;
    const char *address = message.AddressPattern();
    osc::ReceivedMessageArgumentStream args = message.ArgumentStream();
    if (std::strcmp(address, "/acknowledge") == 0) {
        answer.kind = Answer::Acknowledge;
        answer.sourceID = argumentInt32(args);
        answer.targetID = argumentInt32(args);
        osc::int64 messageID = 0;
        args >> messageID;
        answer.messageID = std::int64_t(messageID);
        answer.text = argumentString(args);
    } else if (std::strcmp(address, "/error") == 0) {
        answer.kind = Answer::Error;
        answer.sourceID = argumentInt32(args);
        answer.targetID = argumentInt32(args);
        answer.text = argumentString(args);
    } else if (std::strcmp(address, "/answerGetResultString") == 0) {
        answer.kind = Answer::ResultString;
        answer.sourceID = argumentInt32(args);
        answer.targetID = argumentInt32(args);
        answer.text = argumentString(args);
    } else if (std::strcmp(address, "/answerGetResultBinary") == 0) {
        answer.kind = Answer::ResultBinary;
        answer.sourceID = argumentInt32(args);
        answer.targetID = argumentInt32(args);
        const std::int32_t count = argumentInt32(args);
        // The count must name exactly the c words that follow: oscpack has already checked the
        // tags against the packet's size, so the bytes can be taken without further bounds.
        if (count < 0 || std::uint32_t(count) + 3 != message.ArgumentCount())
            throw osc::MalformedMessageException("byte count does not match the data");
        answer.bytes.reserve(std::size_t(count));
        for (std::int32_t i = 0; i < count; ++i) {
            char byte = 0;
            args >> byte;
            answer.bytes.push_back(byte);
        }
    } else if (std::strcmp(address, "/requestExit") == 0) {
        answer.kind = Answer::RequestExit;
        answer.sourceID = argumentInt32(args);
        answer.targetID = argumentInt32(args);
    } else if (std::strcmp(address, "/waitABit") == 0) {
        answer.kind = Answer::WaitABit;
        answer.sourceID = argumentInt32(args);
        answer.targetID = argumentInt32(args);
        answer.seconds = argumentInt32(args);
    } else if (std::strcmp(address, "/keepalive") == 0) {
        answer.kind = Answer::KeepAlive;
        answer.sourceID = argumentInt32(args);
        answer.targetID = argumentInt32(args);
    } else {
        throw osc::MalformedMessageException("unknown address");
    }
    if (!args.Eos())
        throw osc::ExcessArgumentException();
    return answer;
}

// Bundles inside bundles, as deep as the hub reads them. Every level costs stack, here and in
// decodeBundle, and a frame has room for millions of levels.
constexpr int maxBundleDepth = 8;

// oscpack's bundle reader takes an element size of -4 as a step back onto the size word itself
// and reads that word for ever; every element size, at every level, must therefore be positive
// and fit its bundle before oscpack reads the bundle.
void checkBundleSizes(const char *data, std::size_t size, int depth = 1)
{
    if (depth > maxBundleDepth)
        throw osc::MalformedBundleException("bundles nested too deeply");
    constexpr std::size_t headSize = 16;  // "#bundle" with its NUL, and the time tag
    if (size < headSize)
        return;  // oscpack refuses it
    std::size_t at = headSize;
    while (size - at >= 4) {
        const auto *u = reinterpret_cast<const unsigned char *>(data + at);
        const std::int32_t elementSize =
            std::int32_t((std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16)
                         | (std::uint32_t(u[2]) << 8) | std::uint32_t(u[3]));
        at += 4;
        if (elementSize <= 0 || std::size_t(elementSize) > size - at)
            throw osc::MalformedBundleException("bundle element size out of range");
        if (data[at] == '#')
            checkBundleSizes(data + at, std::size_t(elementSize), depth + 1);
        at += std::size_t(elementSize);
    }
}

void decodeBundle(const osc::ReceivedBundle &bundle, std::vector<Answer> &answers)
{
    for (auto element = bundle.ElementsBegin(); element != bundle.ElementsEnd(); ++element) {
        if (element->IsBundle())
            decodeBundle(osc::ReceivedBundle(*element), answers);
        else {
            checkTypeTags(element->Contents(), std::size_t(element->Size()));
            answers.push_back(decodeMessage(osc::ReceivedMessage(*element)));
        }
    }
}

}  // namespace

std::vector<char> encodeStartupPluginV2(std::int32_t sourceID, std::int32_t targetID,
                                        std::int64_t messageID, const char *productName,
                                        std::int32_t mode)
{
    return encode(fixedCapacity + textLength(productName), [&](osc::OutboundPacketStream &s) {
        s << osc::BeginMessage("/startupPluginV2") << osc::int32(sourceID)
          << osc::int32(targetID) << osc::int64(messageID) << (productName ? productName : "")
          << osc::int32(mode) << osc::EndMessage;
    });
}

std::vector<char> encodeSendPluginSpecificMessage(std::int32_t sourceID, std::int32_t targetID,
                                                  std::int64_t messageID, const char *messageType,
                                                  const char *xmlString)
{
    const std::size_t capacity = fixedCapacity + textLength(messageType) + textLength(xmlString);
    return encode(capacity, [&](osc::OutboundPacketStream &s) {
        s << osc::BeginMessage("/sendPluginSpecificMessage") << osc::int32(sourceID)
          << osc::int32(targetID) << osc::int64(messageID) << (messageType ? messageType : "")
          << (xmlString ? xmlString : "") << osc::EndMessage;
    });
}

std::vector<char> encodeSendMarker(std::int32_t sourceID, std::int32_t targetID,
                                   std::int64_t messageID, const char *markerString,
                                   const char *markerType)
{
    const std::size_t capacity = fixedCapacity + textLength(markerString) + textLength(markerType);
    return encode(capacity, [&](osc::OutboundPacketStream &s) {
        s << osc::BeginMessage("/sendMarker") << osc::int32(sourceID) << osc::int32(targetID)
          << osc::int64(messageID) << (markerString ? markerString : "")
          << (markerType ? markerType : "") << osc::EndMessage;
    });
}

std::vector<char> encodeExitPlugin(std::int32_t sourceID, std::int32_t targetID,
                                   std::int64_t messageID)
{
    return encode(fixedCapacity, [&](osc::OutboundPacketStream &s) {
        s << osc::BeginMessage("/exitPlugin") << osc::int32(sourceID) << osc::int32(targetID)
          << osc::int64(messageID) << osc::EndMessage;
    });
}

std::vector<char> encodeRequestPluginInfo(std::int32_t sourceID, std::int32_t targetID,
                                          std::int64_t messageID)
{
    return encode(fixedCapacity, [&](osc::OutboundPacketStream &s) {
        s << osc::BeginMessage("/requestPluginInfo") << osc::int32(sourceID)
          << osc::int32(targetID) << osc::int64(messageID) << osc::EndMessage;
    });
}

std::vector<char> encodeAskAvailablePlugins(std::int32_t sourceID, std::int32_t targetID)
{
    return encode(fixedCapacity, [&](osc::OutboundPacketStream &s) {
        s << osc::BeginMessage("/askAvailablePlugins") << osc::int32(sourceID)
          << osc::int32(targetID) << osc::EndMessage;
    });
}

SendDataEncoder::SendDataEncoder(std::int32_t sourceID, std::int32_t targetID,
                                 std::int64_t messageID, const char *dataType, int numdims,
                                 const int *dimensions, int byteCount, const void *bytesIn)
    : data(static_cast<const unsigned char *>(bytesIn)), bytes(byteCount)
{
    // Tag string: ",iihsi", one i per dimension, the i of the byte count, one c per byte, then
    // at least one NUL up to a multiple of four.
    const std::int64_t tagLength = 7 + std::int64_t(numdims) + bytes;
    const std::int64_t tagPadding = std::int64_t(padded(std::size_t(tagLength) + 1)) - tagLength;

    putString(head, "/sendData");
    head.push_back(',');
    head.insert(head.end(), {'i', 'i', 'h', 's', 'i'});
    head.insert(head.end(), std::size_t(numdims), 'i');
    head.push_back('i');

    middle.assign(std::size_t(tagPadding), '\0');
    putBigEndian32(middle, std::uint32_t(sourceID));
    putBigEndian32(middle, std::uint32_t(targetID));
    putBigEndian32(middle, std::uint32_t(std::uint64_t(messageID) >> 32));
    putBigEndian32(middle, std::uint32_t(std::uint64_t(messageID)));
    putString(middle, dataType);
    putBigEndian32(middle, std::uint32_t(numdims));
    for (int i = 0; i < numdims; ++i)
        putBigEndian32(middle, std::uint32_t(dimensions[i]));
    putBigEndian32(middle, std::uint32_t(byteCount));

    total = std::int64_t(head.size()) + bytes + std::int64_t(middle.size()) + 4 * bytes;
}

std::size_t SendDataEncoder::next(char *out, std::size_t capacity)
{
    std::size_t written = 0;
    auto part = [&](std::int64_t begin, std::int64_t length, auto fill) {
        if (written == capacity || position >= begin + length || position < begin)
            return;
        const std::int64_t offset = position - begin;
        const std::size_t count =
            std::size_t(std::min<std::int64_t>(length - offset, std::int64_t(capacity - written)));
        fill(offset, count, out + written);
        written += count;
        position += std::int64_t(count);
    };
    const std::int64_t headEnd = std::int64_t(head.size());
    const std::int64_t tagsEnd = headEnd + bytes;
    const std::int64_t middleEnd = tagsEnd + std::int64_t(middle.size());
    part(0, headEnd, [&](std::int64_t offset, std::size_t count, char *to) {
        std::memcpy(to, head.data() + offset, count);
    });
    part(headEnd, bytes, [](std::int64_t, std::size_t count, char *to) {
        std::memset(to, 'c', count);
    });
    part(tagsEnd, std::int64_t(middle.size()), [&](std::int64_t offset, std::size_t count, char *to) {
        std::memcpy(to, middle.data() + offset, count);
    });
    // The data words: only whole words, so a slice never splits one.
    if (written < capacity && position >= middleEnd && position < total) {
        const std::int64_t firstByte = (position - middleEnd) / 4;
        const std::size_t words =
            std::size_t(std::min<std::int64_t>(bytes - firstByte, std::int64_t((capacity - written) / 4)));
        encodeCharWords(data + firstByte, words, out + written);
        written += 4 * words;
        position += 4 * std::int64_t(words);
    }
    return written;
}

void encodeCharWords(const unsigned char *data, std::size_t count, char *out)
{
    // The byte sign-extended to 32 bits and stored big-endian; the compiler turns the loop into
    // vector code (about half the time of writing the four bytes one by one).
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t word =
            __builtin_bswap32(std::uint32_t(std::int32_t(static_cast<std::int8_t>(data[i]))));
        std::memcpy(out + 4 * i, &word, 4);
    }
}

bool decodeAnswers(const char *data, std::size_t size, std::vector<Answer> &answers,
                   std::string &error)
{
    std::vector<Answer> decoded;
    try {
        osc::ReceivedPacket packet(data, size);
        if (packet.IsBundle()) {
            checkBundleSizes(data, size);
            decodeBundle(osc::ReceivedBundle(packet), decoded);
        } else {
            checkTypeTags(data, size);
            decoded.push_back(decodeMessage(osc::ReceivedMessage(packet)));
        }
    } catch (const osc::Exception &e) {
        error = e.what();
        return false;
    }
    answers.insert(answers.end(), std::make_move_iterator(decoded.begin()),
                   std::make_move_iterator(decoded.end()));
    return true;
}

}  // namespace PellorOsc
