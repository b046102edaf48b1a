// The OSC codec of the client library on its own: the hub's example answers decode to what
// they say, and the sliced "/sendData" encoder writes exactly what oscpack writes argument by
// argument, however the slices fall.
#include "OscCodec.h"

#include <gtest/gtest.h>

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <QByteArray>

#include <vector>

using PellorOsc::Answer;

namespace {

std::vector<Answer> decode(const QByteArray &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    std::vector<Answer> answers;
    std::string error;
    EXPECT_TRUE(PellorOsc::decodeAnswers(bytes.constData(), std::size_t(bytes.size()), answers, error))
        << error;
    return answers;
}

}  // namespace

TEST(PellorCodec, TheHubsExampleAnswersDecode)
{
    // "/error" for the pair (1, 2) with the text abc: 28 bytes.
    std::vector<Answer> a = decode("2f6572726f720000" "2c69697300000000" "00000001" "00000002" "61626300");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].kind, Answer::Error);
    EXPECT_EQ(a[0].sourceID, 1);
    EXPECT_EQ(a[0].targetID, 2);
    EXPECT_EQ(a[0].text, "abc");

    // "/answerGetResultBinary" for (1, 2) with 0x41 and 0xFF: 52 bytes, ",iiicc".
    a = decode("2f616e73776572476574526573756c7442696e6172790000" "2c69696963630000"
               "00000001" "00000002" "00000002" "00000041" "ffffffff");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].kind, Answer::ResultBinary);
    EXPECT_EQ(a[0].bytes, (std::vector<char>{'\x41', '\xff'}));

    // "/acknowledge" for (1, 2), message 5, startupPlugin: 56 bytes, ",iihs".
    a = decode("2f61636b6e6f776c6564676500000000" "2c69696873000000" "00000001" "00000002"
               "0000000000000005" "73746172747570506c7567696e000000");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].kind, Answer::Acknowledge);
    EXPECT_EQ(a[0].messageID, 5);
    EXPECT_EQ(a[0].text, "startupPlugin");

    // "/requestExit" for (1, 2): 28 bytes, ",ii".
    a = decode("2f726571756573744578697400000000" "2c696900" "00000001" "00000002");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].kind, Answer::RequestExit);
}

TEST(PellorCodec, BundlesAsDeepAsTheHubReadsDecode)
{
    // Two "/requestExit" for (1, 2): one beside a bundle, one at the eighth level.
    const QByteArray exit = QByteArray::fromHex("2f726571756573744578697400000000" "2c696900" "00000001" "00000002");
    auto bundle = [](const QByteArray &elements) {
        return QByteArray("#bundle\0", 8) + QByteArray(8, '\0') + elements;
    };
    auto element = [](const QByteArray &bytes) {
        QByteArray size(4, '\0');
        size[3] = char(bytes.size());
        return size + bytes;
    };
    QByteArray deep = exit;
    for (int level = 2; level <= 8; ++level)
        deep = bundle(element(deep));
    const QByteArray packet = bundle(element(exit) + element(deep));
    std::vector<Answer> answers;
    std::string error;
    ASSERT_TRUE(PellorOsc::decodeAnswers(packet.constData(), std::size_t(packet.size()), answers, error))
        << error;
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].kind, Answer::RequestExit);
    EXPECT_EQ(answers[1].kind, Answer::RequestExit);
    EXPECT_EQ(answers[1].targetID, 2);
}

TEST(PellorCodec, SlicedDataRequestEqualsOscpack)
{
    struct Case {
        int numdims;
        int bytes;
        std::size_t slice;
    };
    // Byte counts that give every padding of the tag string, slices that cut inside the address,
    // the tags, the arguments and the data words, and one slice for everything.
    const Case cases[] = {{2, 0, 4},  {2, 1, 4},  {2, 2, 5},    {2, 3, 7},     {2, 4, 64},
                          {1, 5, 13}, {3, 8, 4},  {0, 9, 1000}, {2, 1023, 97}, {2, 4096, 1 << 20},
                          {5, 17, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.numdims << " dims, " << c.bytes << " bytes, slice " << c.slice);
        std::vector<int> dims(std::size_t(c.numdims));
        for (int i = 0; i < c.numdims; ++i)
            dims[std::size_t(i)] = 1000 * (i + 1) + c.bytes;
        std::vector<unsigned char> data(std::size_t(c.bytes));
        for (int i = 0; i < c.bytes; ++i)
            data[std::size_t(i)] = static_cast<unsigned char>(i * 37 + 200);

        std::vector<char> reference(std::size_t(64 * c.bytes + 1024));
        osc::OutboundPacketStream stream(reference.data(), reference.size());
        stream << osc::BeginMessage("/sendData") << osc::int32(-7) << osc::int32(123456)
               << osc::int64(0x0102030405060708LL) << "float" << osc::int32(c.numdims);
        for (int d : dims)
            stream << osc::int32(d);
        stream << osc::int32(c.bytes);
        for (unsigned char byte : data)
            stream << char(byte);
        stream << osc::EndMessage;
        const std::vector<char> expected(stream.Data(), stream.Data() + stream.Size());

        PellorOsc::SendDataEncoder encoder(-7, 123456, 0x0102030405060708LL, "float", c.numdims,
                                           dims.data(), c.bytes, data.data());
        ASSERT_EQ(encoder.payloadSize(), std::int64_t(expected.size()));
        std::vector<char> produced;
        std::vector<char> slice(c.slice);
        while (const std::size_t n = encoder.next(slice.data(), slice.size()))
            produced.insert(produced.end(), slice.begin(), slice.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(produced, expected);
    }
}

TEST(PellorCodec, ArgumentsNoAnswerCarriesAreRefusedUnread)
{
    // oscpack steps over a blob by the size in its first word without stopping when the size
    // word or the blob lies beyond the message, and reads the next blob's size from wherever
    // that lands. No answer of the hub carries a blob (or any tag but i, h, s and c), so such a
    // message is refused before oscpack reads it.
    const QByteArray cases[] = {
        // "/error" ",bb": the first blob 2 GiB long, the second's size read 2 GiB further on.
        QByteArray::fromHex("2f6572726f720000" "2c626200" "7ffffff0"),
        // "/error" ",iib": the blob's size word is missing.
        QByteArray::fromHex("2f6572726f720000" "2c69696200000000" "00000001" "00000002"),
        // "/answerGetResultBinary" ",iiicb": a blob after the data bytes, 64 KiB long.
        QByteArray::fromHex("2f616e73776572476574526573756c7442696e6172790000" "2c69696963620000"
                            "00000001" "00000002" "00000001" "00000041" "00010000"),
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        // A buffer of exactly the message's size, as the frame reader hands it over.
        std::vector<char> packet(bytes.begin(), bytes.end());
        std::vector<Answer> answers;
        std::string error;
        EXPECT_FALSE(PellorOsc::decodeAnswers(packet.data(), packet.size(), answers, error));
        EXPECT_FALSE(error.empty());

        // The same as the element of a bundle.
        const QByteArray bundle = QByteArray("#bundle\0", 8) + QByteArray(8, '\0') + QByteArray(3, '\0')
                                  + char(bytes.size()) + bytes;
        std::vector<char> bundled(bundle.begin(), bundle.end());
        EXPECT_FALSE(PellorOsc::decodeAnswers(bundled.data(), bundled.size(), answers, error));
        EXPECT_TRUE(answers.empty());
    }
}
