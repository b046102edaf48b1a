// The client library against the stand-in Dorirazedud of tests/fixtures/pellor_peer.py, whose
// own OSC encoder and decoder check every byte the library sends and write every answer it
// reads.
#include "PellorTestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace PellorTest;

namespace {

class PellorWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        installClientFiles();
        QString error;
        ASSERT_TRUE(loadApi(api, error)) << error.toStdString();
        peer.reset(new Peer(hubArguments()));
        ASSERT_TRUE(peer->started());
        handle = api.create();
        ASSERT_NE(handle, nullptr);
        char *list = nullptr;
        ASSERT_EQ(api.connect(handle, "127.0.0.1", peer->listenPort(), &list), 0);
        ASSERT_NE(list, nullptr);
        pluginList = QString::fromUtf8(list);
        EXPECT_EQ(api.freeMemory(handle, list), 0);
        listFrame = peer->nextFrame("/askAvailablePlugins");
    }

    void TearDown() override
    {
        if (handle)
            api.destroy(handle);
    }

    void startPlugin(const char *product = "Kalvo", int mode = 2)
    {
        ASSERT_EQ(api.startUp(handle, &sourceID, &targetID, product, mode), 0);
        startFrame = peer->nextFrame("/startupPluginV2");
    }

    QString poll()
    {
        QString text;
        int result = 0;
        pollText(api, handle, sourceID, targetID, text, result);
        return text;
    }

    // Whatever arrives within a short while; answers are read when polled, so "nothing" can
    // only be told by waiting.
    QString pollBriefly()
    {
        QString text;
        int result = 0;
        pollText(api, handle, sourceID, targetID, text, result, 300);
        return text;
    }

    QJsonArray pair() const { return args({arg("i", sourceID), arg("i", targetID)}); }

    QJsonArray withPair(std::initializer_list<QJsonArray> rest) const
    {
        QJsonArray all = pair();
        for (const QJsonArray &a : rest)
            all.append(a);
        return all;
    }

    Api api;
    std::unique_ptr<Peer> peer;
    void *handle = nullptr;
    QString pluginList;
    QJsonObject listFrame;
    QJsonObject startFrame;
    int sourceID = 0;
    int targetID = 0;
};

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Samples with negative values, so that bytes with the top bit set travel as FF FF FF xx.
QByteArray sampleBlock(int samples, int channels)
{
    std::vector<float> values(std::size_t(samples) * std::size_t(channels));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = float(int(i % 2001) - 1000) * 0.37f;
    return QByteArray(reinterpret_cast<const char *>(values.data()), int(values.size() * 4));
}

QByteArray bigEndian(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// "#bundle", its time tag and the size of the one element that follows.
QByteArray bundleHead(qint32 elementSize)
{
    return QByteArray("#bundle\0", 8) + QByteArray(8, '\0') + bigEndian(elementSize);
}

// depth bundles, each the one element of the one outside it, around one "/keepalive"; with
// badSize, the innermost bundle's element size is that value instead of the message's.
QByteArray nestedBundles(int depth, qint32 badSize = 0)
{
    const QByteArray keepAlive =
        QByteArray::fromHex("2f6b656570616c69766500002c696900" "00000001" "00000002");
    QByteArray bytes;
    bytes.reserve(depth * 20 + keepAlive.size());
    for (int level = depth; level > 0; --level) {
        const qint32 inner = qint32(keepAlive.size()) + 20 * (level - 1);
        bytes += bundleHead(level == 1 && badSize != 0 ? badSize : inner);
    }
    return bytes + keepAlive;
}

}  // namespace

TEST_F(PellorWire, ConnectionAsksForThePluginListAndHandsItOut)
{
    EXPECT_EQ(pluginList, QString("Kalvo;Veltri"));
    // "/askAvailablePlugins" padded to 24 bytes, ",ii" to 4, then the pair (0, 0).
    EXPECT_EQ(listFrame.value("hex").toString(),
              QString("2f61736b417661696c61626c65506c7567696e7300000000"
                      "2c696900" "00000000" "00000000"));
    EXPECT_EQ(api.isConnected(handle), 0);

    // A hub that offers nothing answers with the NUL alone: an empty list, not a failure.
    Peer empty(hubArguments(QString()));
    ASSERT_TRUE(empty.started());
    char *list = nullptr;
    ASSERT_EQ(api.connect(handle, "127.0.0.1", empty.listenPort(), &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list, "");
    EXPECT_EQ(api.freeMemory(handle, list), 0);
}

TEST_F(PellorWire, RequestsAreEncodedAsTheHubReadsThem)
{
    startPlugin("Kalvo", 2);
    EXPECT_GE(targetID, 5) << "identifiers 0 to 4 belong to the viewer's plots";
    EXPECT_GT(sourceID, 0);
    EXPECT_EQ(startFrame.value("tags").toString(), QString(",iihsi"));
    EXPECT_EQ(startFrame.value("args").toArray(),
              withPair({arg("h", 1), arg("s", QString("Kalvo")), arg("i", 2)}));
    EXPECT_TRUE(startFrame.value("canonical").toBool());

    const QString xml = QString::fromUtf8("<VeltriWindowConfig><Title>Fp1 – 50 µV</Title></VeltriWindowConfig>");
    struct Case {
        const char *what;
        std::function<int()> call;
        const char *address;
        const char *tags;
        QJsonArray args;
    };
    const Case cases[] = {
        {"plug-in specific message",
         [&] { return api.sendMessage(handle, sourceID, targetID, "pluginWindowConfig", xml.toUtf8().constData()); },
         "/sendPluginSpecificMessage", ",iihss",
         withPair({arg("h", 2), arg("s", QString("pluginWindowConfig")), arg("s", xml)})},
        // The marker text travels before its type.
        {"marker",
         [&] { return api.sendMarker(handle, sourceID, targetID, "Seizure", "2021-03-04 05:06:07"); },
         "/sendMarker", ",iihss",
         withPair({arg("h", 3), arg("s", QString("2021-03-04 05:06:07")), arg("s", QString("Seizure"))})},
        {"plug-in information", [&] { return api.requestInfo(handle, sourceID, targetID); },
         "/requestPluginInfo", ",iih", withPair({arg("h", 4)})},
        {"exit", [&] { return api.exitPlugin(handle, sourceID, targetID); },
         "/exitPlugin", ",iih", withPair({arg("h", 5)})},
        {"empty texts",
         [&] { return api.sendMessage(handle, sourceID, targetID, "", ""); },
         "/sendPluginSpecificMessage", ",iihss",
         withPair({arg("h", 6), arg("s", QString()), arg("s", QString())})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.call(), 0);
        const QJsonObject frame = peer->nextFrame(c.address);
        ASSERT_FALSE(frame.isEmpty());
        EXPECT_EQ(frame.value("tags").toString(), QString(c.tags));
        EXPECT_EQ(frame.value("args").toArray(), c.args);
        EXPECT_TRUE(frame.value("canonical").toBool()) << "padding or alignment differs";
    }

    // The exit request byte for byte: "/exitPlugin" to 12 bytes, ",iih" and its NUL to 8, the
    // pair, then the 64-bit message identifier.
    ASSERT_EQ(api.exitPlugin(handle, 1, 2), 0);
    EXPECT_EQ(peer->nextFrame("/exitPlugin").value("hex").toString(),
              QString("2f65786974506c7567696e00" "2c69696800000000"
                      "00000001" "00000002" "0000000000000007"));
}

TEST_F(PellorWire, DataBlocksArriveByteForByte)
{
    startPlugin();
    struct Case {
        const char *what;
        int samples;
        int channels;
    };
    // A tiny block (its tag string needs every padding length in turn) and a 10-second block of
    // 64 channels at 256 Hz.
    const Case cases[] = {{"3 x 2", 3, 2}, {"1 x 1", 1, 1}, {"2560 x 64", 2560, 64}};
    qint64 messageID = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray block = sampleBlock(c.samples, c.channels);
        const int dims[2] = {c.samples, c.channels};
        ASSERT_EQ(api.sendData(handle, sourceID, targetID, "float", 2, dims, block.size(),
                               block.constData()),
                  0);
        const QJsonObject frame = peer->nextFrame("/sendData", 60000);
        ASSERT_FALSE(frame.isEmpty());
        EXPECT_EQ(frame.value("tags").toString(), QString(",iihsiiiic*%1").arg(block.size()));
        EXPECT_EQ(frame.value("args").toArray(),
                  withPair({arg("h", messageID++), arg("s", QString("float")), arg("i", 2),
                            arg("i", c.samples), arg("i", c.channels), arg("i", block.size())}));
        EXPECT_EQ(frame.value("data_length").toInt(), block.size());
        EXPECT_EQ(frame.value("data_sha256").toString().toLatin1(), sha256Hex(block));
        EXPECT_TRUE(frame.value("canonical").toBool());
    }

    // Counts that cannot be encoded are refused here and leave the connection usable.
    const int dims[2] = {1, 1};
    EXPECT_NE(api.sendData(handle, sourceID, targetID, "float", -1, dims, 4, "abcd"), 0);
    EXPECT_NE(api.sendData(handle, sourceID, targetID, "float", 2, dims, -4, "abcd"), 0);
    EXPECT_NE(api.sendData(handle, sourceID, targetID, "float", 2, nullptr, 4, "abcd"), 0);
    EXPECT_NE(api.sendData(handle, sourceID, targetID, "float", 2, dims, 4, nullptr), 0);
    EXPECT_EQ(api.isConnected(handle), 0);
    ASSERT_EQ(api.requestInfo(handle, sourceID, targetID), 0);
    EXPECT_FALSE(peer->nextFrame("/requestPluginInfo").isEmpty());
}

namespace {

QJsonObject message(const char *address, const QJsonArray &a)
{
    return QJsonObject{{"address", address}, {"args", a}};
}

}  // namespace

TEST_F(PellorWire, AnswersBecomePollTextsInTheirOrder)
{
    startPlugin();
    EXPECT_EQ(pollBriefly(), QString()) << "nothing is pending before the hub answers";

    const QString result = QString::fromUtf8("<PluginInfo><Name>Kalvo Ω</Name></PluginInfo>");
    const QByteArray binaryBytes("\x00\x41\x80\xff\x7f", 5);
    QJsonArray binary = withPair({arg("i", binaryBytes.size())});
    for (char byte : binaryBytes)
        binary.append(arg("c", quint8(byte)));
    const QString abnormal = QString("Plugin %1 has been finished abnormally.").arg(targetID);
    // All answers in one write: the client must cut them apart itself. The two answers that
    // mean nothing to a caller (keepalive, waitABit) give no poll text.
    ASSERT_TRUE(peer->sendMessages(QJsonArray{
        message("/acknowledge", withPair({arg("h", 1), arg("s", QString("startupPlugin"))})),
        message("/keepalive", pair()),
        message("/answerGetResultString", withPair({arg("s", result)})),
        message("/waitABit", withPair({arg("i", 3)})),
        message("/answerGetResultBinary", binary),
        message("/requestExit", pair()),
        message("/error", withPair({arg("s", abnormal)})),
        message("/answerGetResultString", withPair({arg("s", QString("<Marker/>"))})),
    }));

    EXPECT_EQ(poll(), QString("acknowledge:startupPlugin"));
    EXPECT_EQ(poll(), QString("string"));
    EXPECT_EQ(poll(), QString("binary"));
    EXPECT_EQ(poll(), QString("requestExit"));
    EXPECT_EQ(poll(), QString("error: ") + abnormal);
    EXPECT_EQ(poll(), QString("string"));
    EXPECT_EQ(pollBriefly(), QString());

    // Results are read in their order, once each.
    char *text = nullptr;
    ASSERT_EQ(api.readString(handle, sourceID, targetID, &text), 0);
    EXPECT_EQ(QString::fromUtf8(text), result);
    EXPECT_EQ(api.freeMemory(handle, text), 0);
    ASSERT_EQ(api.readString(handle, sourceID, targetID, &text), 0);
    EXPECT_STREQ(text, "<Marker/>");
    EXPECT_EQ(api.freeMemory(handle, text), 0);
    EXPECT_NE(api.readString(handle, sourceID, targetID, &text), 0);
    EXPECT_EQ(text, nullptr);

    char *data = nullptr;
    int length = -1;
    ASSERT_EQ(api.readBinary(handle, sourceID, targetID, &length, &data), 0);
    ASSERT_EQ(length, binaryBytes.size());
    EXPECT_EQ(QByteArray(data, length), binaryBytes);
    EXPECT_EQ(api.freeMemory(handle, data), 0);
    EXPECT_NE(api.freeMemory(handle, data), 0) << "a buffer is given back once";
    EXPECT_NE(api.readBinary(handle, sourceID, targetID, &length, &data), 0);

    // An empty binary result is still a result, with a buffer to give back.
    ASSERT_TRUE(peer->send("/answerGetResultBinary", withPair({arg("i", 0)})));
    EXPECT_EQ(poll(), QString("binary"));
    ASSERT_EQ(api.readBinary(handle, sourceID, targetID, &length, &data), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(api.freeMemory(handle, data), 0);
}

TEST_F(PellorWire, AnswersForOtherPairsAreNotHandedOut)
{
    startPlugin();
    // The hub's own example answer, for a pair this client never started, then answers for a
    // neighbour of ours; only the last one is ours.
    ASSERT_TRUE(peer->sendRaw(QByteArray::fromHex("0000001c" "2f6572726f720000" "2c69697300000000"
                                                  "00000001" "00000002" "61626300")));
    ASSERT_TRUE(peer->sendMessages(QJsonArray{
        message("/error", args({arg("i", sourceID), arg("i", targetID + 1000), arg("s", QString("not yours"))})),
        message("/acknowledge", args({arg("i", sourceID + 1), arg("i", targetID), arg("h", 1), arg("s", QString("sendData"))})),
        message("/acknowledge", withPair({arg("h", 9), arg("s", QString("pluginSpecificMessage"))})),
    }));
    EXPECT_EQ(poll(), QString("acknowledge:pluginSpecificMessage"));
    for (const std::pair<int, int> &other :
         {std::make_pair(1, 2), std::make_pair(sourceID, targetID + 1000), std::make_pair(sourceID + 1, targetID)}) {
        char *text = reinterpret_cast<char *>(1);
        EXPECT_EQ(api.poll(handle, other.first, other.second, &text), 0);
        EXPECT_EQ(text, nullptr);
    }
}

// The caller matches acknowledgements to its requests by message identifier: the identifier of
// each request sent is the one on the wire, and each polled acknowledgement carries the one the
// hub answered, whatever the order of the answers.
TEST_F(PellorWire, AcknowledgementsCarryTheIdentifierOfTheirRequest)
{
    startPlugin();
    long long id = -1;
    ASSERT_EQ(api.lastRequestID(handle, sourceID, targetID, &id), 0);
    EXPECT_EQ(id, startFrame.value("args").toArray().at(2).toArray().at(1).toVariant().toLongLong());

    long long sent[2] = {0, 0};
    for (long long &s : sent) {
        ASSERT_EQ(api.sendMessage(handle, sourceID, targetID, "pluginConfig", "<a/>"), 0);
        ASSERT_EQ(api.lastRequestID(handle, sourceID, targetID, &s), 0);
        const QJsonObject frame = peer->nextFrame("/sendPluginSpecificMessage");
        EXPECT_EQ(frame.value("args").toArray().at(2).toArray().at(1).toVariant().toLongLong(), s);
    }
    ASSERT_NE(sent[0], sent[1]);
    // Answered in the opposite order, with an error and a result between them.
    ASSERT_TRUE(peer->sendMessages(QJsonArray{
        message("/acknowledge", withPair({arg("h", sent[1]), arg("s", QString("pluginSpecificMessage"))})),
        message("/error", withPair({arg("s", QString("plug-in error"))})),
        message("/acknowledge", withPair({arg("h", sent[0]), arg("s", QString("pluginSpecificMessage"))})),
    }));
    const long long expected[] = {sent[1], 0, sent[0]};
    for (long long want : expected) {
        poll();
        ASSERT_EQ(api.lastPolledID(handle, sourceID, targetID, &id), 0);
        EXPECT_EQ(id, want);
    }
    EXPECT_NE(api.lastPolledID(handle, sourceID, targetID + 1000, &id), 0) << "not an instance of ours";
    EXPECT_NE(api.lastRequestID(handle, sourceID, targetID, nullptr), 0);
}

TEST_F(PellorWire, FramesSplitAcrossReadsAreReassembled)
{
    startPlugin();
    const QJsonArray three{
        message("/acknowledge", withPair({arg("h", 1), arg("s", QString("startupPlugin"))})),
        message("/answerGetResultString", withPair({arg("s", QString(3000, QChar('x')))})),
        message("/acknowledge", withPair({arg("h", 2), arg("s", QString("sendData"))})),
    };
    struct Case {
        const char *what;
        QList<int> pieces;
    };
    // Pieces cut inside the first length, inside the first payload, right after a length, and
    // one byte at a time for a while.
    const Case cases[] = {
        {"inside the length", {2, 1, 30}},
        {"after a length", {4, 40, 4, 3000}},
        {"byte by byte", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(peer->sendMessages(three, c.pieces));
        EXPECT_EQ(poll(), QString("acknowledge:startupPlugin"));
        EXPECT_EQ(poll(), QString("string"));
        EXPECT_EQ(poll(), QString("acknowledge:sendData"));
        char *text = nullptr;
        ASSERT_EQ(api.readString(handle, sourceID, targetID, &text), 0);
        EXPECT_EQ(std::strlen(text), 3000u);
        api.freeMemory(handle, text);
    }
}

TEST_F(PellorWire, UnreadableAnswersAreDroppedAndTheStreamGoesOn)
{
    startPlugin();
    const QByteArray ack = QByteArray::fromHex("2f61636b6e6f776c6564676500000000");  // "/acknowledge"
    struct Case {
        const char *what;
        QJsonArray messages;  // sent as they are
        QByteArray raw;       // or these bytes, framed
    };
    QJsonArray countMismatch = withPair({arg("i", 3), arg("c", 1), arg("c", 2)});
    const Case cases[] = {
        {"size not a multiple of four", {}, QByteArray("/ack\0", 5)},
        {"not OSC at all", {}, QByteArray("Kalvo;Veltri\0\0\0\0", 16)},
        {"unknown address", QJsonArray{message("/acknowledgeAll", withPair({arg("h", 1), arg("s", QString("x"))}))}, {}},
        {"number instead of text", QJsonArray{message("/acknowledge", withPair({arg("h", 1), arg("i", 7)}))}, {}},
        {"argument missing", QJsonArray{message("/error", pair())}, {}},
        {"argument too many", QJsonArray{message("/requestExit", withPair({arg("i", 1)}))}, {}},
        {"byte count does not match", QJsonArray{message("/answerGetResultBinary", countMismatch)}, {}},
        // An element size of -4 names the size word itself.
        {"bundle element of size -4", {}, nestedBundles(1, -4)},
        {"nested bundle element of size -4", {}, nestedBundles(3, -4)},
        // Every level costs the reader stack; 1.2 MB of nesting is well inside the frame bound.
        {"bundles nested 60000 deep", {}, nestedBundles(60000)},
        // oscpack would step over the first blob unchecked and read the second's size 2 GiB on.
        {"blob beyond the message", {}, QByteArray::fromHex("2f6572726f720000" "2c626200" "7ffffff0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.raw.isEmpty()) {
            ASSERT_TRUE(peer->sendRaw(bigEndian(c.raw.size()) + c.raw));
        } else {
            ASSERT_TRUE(peer->sendMessages(c.messages));
        }
        ASSERT_TRUE(peer->send("/acknowledge", withPair({arg("h", 1), arg("s", QString("sendData"))})));
        EXPECT_EQ(poll(), QString("acknowledge:sendData"));
        EXPECT_EQ(api.isConnected(handle), 0);
    }
}

TEST_F(PellorWire, LengthsOutOfBoundsEndTheConnection)
{
    struct Case {
        const char *what;
        QByteArray header;
    };
    const Case cases[] = {{"negative", QByteArray::fromHex("ffffff00")},
                          {"beyond the frame limit", QByteArray::fromHex("7fffffff")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char *list = nullptr;
        ASSERT_EQ(api.connect(handle, "127.0.0.1", peer->listenPort(), &list), 0);
        api.freeMemory(handle, list);
        startPlugin();
        // What arrived before the bad length is still handed out; after it the stream cannot be
        // trusted, so the connection ends.
        ASSERT_TRUE(peer->sendMessages(QJsonArray{
            message("/acknowledge", withPair({arg("h", 1), arg("s", QString("startupPlugin"))}))}));
        ASSERT_TRUE(peer->sendRaw(c.header + QByteArray(64, 'z')));
        EXPECT_EQ(poll(), QString("acknowledge:startupPlugin"));
        QString text;
        int result = 0;
        EXPECT_FALSE(pollText(api, handle, sourceID, targetID, text, result));
        EXPECT_NE(result, 0);
        EXPECT_NE(api.isConnected(handle), 0);
    }
}

TEST_F(PellorWire, LostConnectionIsReportedAndAConnectionCanBeMadeAgain)
{
    startPlugin();
    const int firstSource = sourceID, firstTarget = targetID;
    ASSERT_TRUE(peer->send("/acknowledge", withPair({arg("h", 1), arg("s", QString("startupPlugin"))})));
    // Give the answer time to arrive before the connection goes.
    EXPECT_EQ(poll(), QString("acknowledge:startupPlugin"));
    ASSERT_TRUE(peer->send("/requestExit", pair()));
    QThread::msleep(200);
    ASSERT_TRUE(peer->closeConnection());

    EXPECT_EQ(poll(), QString("requestExit")) << "what arrived before the loss is not lost";
    QString text;
    int result = 0;
    EXPECT_FALSE(pollText(api, handle, sourceID, targetID, text, result));
    EXPECT_NE(result, 0);
    EXPECT_NE(api.isConnected(handle), 0);
    // A pair this object never started stays quiet, whatever the connection does.
    char *none = nullptr;
    EXPECT_EQ(api.poll(handle, sourceID, targetID + 7, &none), 0);
    EXPECT_EQ(none, nullptr);
    const int dims[1] = {4};
    EXPECT_NE(api.sendData(handle, sourceID, targetID, "float", 1, dims, 4, "abcd"), 0);
    EXPECT_NE(api.sendMessage(handle, sourceID, targetID, "pluginConfig", "<a/>"), 0);
    EXPECT_NE(api.exitPlugin(handle, sourceID, targetID), 0);
    int s = 0, t = 0;
    EXPECT_NE(api.startUp(handle, &s, &t, "Kalvo", 2), 0);

    // The same handle connects again; instances of the old connection are gone with it.
    char *list = nullptr;
    ASSERT_EQ(api.connect(handle, "127.0.0.1", peer->listenPort(), &list), 0);
    api.freeMemory(handle, list);
    EXPECT_EQ(api.isConnected(handle), 0);
    EXPECT_EQ(api.poll(handle, firstSource, firstTarget, &none), 0);
    EXPECT_EQ(none, nullptr);
    startPlugin();
    EXPECT_NE(targetID, firstTarget);
    EXPECT_EQ(sourceID, firstSource) << "one client object, one source identifier";

    EXPECT_EQ(api.disconnect(handle), 0);
    EXPECT_FALSE(peer->waitFor([](const QJsonObject &e) {
        return e.value("event").toString() == "closed" && e.value("connection").toInt() == 2;
    }).isEmpty()) << "the hub sees the connection end";
    EXPECT_NE(api.isConnected(handle), 0);
    EXPECT_EQ(api.disconnect(handle), 0);
}

// The hub's close has arrived but nobody polled since: a request then goes nowhere, so it must
// not be reported as sent (the caller would wait for its acknowledgement instead of reacting
// to the loss).
TEST_F(PellorWire, RequestsAfterTheHubClosedAreNotReportedAsSent)
{
    const int dims[1] = {4};
    struct Case {
        const char *what;
        std::function<int(const Api &, void *, int, int)> request;
    };
    const Case cases[] = {
        {"data block",
         [&](const Api &a, void *h, int s, int t) {
             return a.sendData(h, s, t, "float", 1, dims, 4, "abcd");
         }},
        {"plug-in specific message",
         [](const Api &a, void *h, int s, int t) {
             return a.sendMessage(h, s, t, "pluginConfig", "<a/>");
         }},
        {"marker",
         [](const Api &a, void *h, int s, int t) {
             return a.sendMarker(h, s, t, "type", "marker");
         }},
        {"plug-in information",
         [](const Api &a, void *h, int s, int t) { return a.requestInfo(h, s, t); }},
        {"exit", [](const Api &a, void *h, int s, int t) { return a.exitPlugin(h, s, t); }},
        {"start", [](const Api &a, void *h, int, int) {
             int s = 0, t = 0;
             return a.startUp(h, &s, &t, "Kalvo", 2);
         }}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char *list = nullptr;
        ASSERT_EQ(api.connect(handle, "127.0.0.1", peer->listenPort(), &list), 0);
        api.freeMemory(handle, list);
        startPlugin();
        ASSERT_TRUE(peer->closeConnection());
        // Time for the close to reach this end.
        QThread::msleep(200);
        EXPECT_NE(c.request(api, handle, sourceID, targetID), 0);
        EXPECT_NE(api.isConnected(handle), 0);
    }
}

TEST_F(PellorWire, IdentifiersDoNotCollideBetweenClientObjects)
{
    startPlugin();
    void *second = api.create();
    ASSERT_NE(second, nullptr);
    char *list = nullptr;
    ASSERT_EQ(api.connect(second, "127.0.0.1", peer->listenPort(), &list), 0);
    api.freeMemory(second, list);
    int s2 = 0, t2 = 0;
    ASSERT_EQ(api.startUp(second, &s2, &t2, "Veltri", 1), 0);
    EXPECT_NE(s2, sourceID);
    EXPECT_NE(t2, targetID) << "targets are unique in the process (one table over two objects)";
    EXPECT_GE(t2, 5);
    // Buffers belong to the process: one handed out through one object goes back through it,
    // through the other, or after its object is gone.
    ASSERT_TRUE(peer->send("/acknowledge", args({arg("i", s2), arg("i", t2), arg("h", 1), arg("s", QString("startupPlugin"))})));
    char *polled = nullptr;
    for (int i = 0; i < 2000 && !polled; ++i) {
        ASSERT_EQ(api.poll(second, s2, t2, &polled), 0);
        if (!polled)
            QThread::msleep(5);
    }
    ASSERT_NE(polled, nullptr);
    EXPECT_STREQ(polled, "acknowledge:startupPlugin");
    EXPECT_EQ(api.destroy(second), 0);
    EXPECT_EQ(api.freeMemory(second, polled), 0);
    // A destroyed handle is refused, not used.
    EXPECT_NE(api.isConnected(second), 0);
    EXPECT_NE(api.exitPlugin(second, s2, t2), 0);
    EXPECT_NE(api.poll(second, s2, t2, &polled), 0);
    EXPECT_NE(api.destroy(second), 0);
}

TEST_F(PellorWire, CallersOnSeveralThreadsShareOneConnection)
{
    startPlugin();
    // The plug-in manager feeds data while it polls; the frames of the two must never mix.
    constexpr int blocks = 12;
    constexpr int messages = 40;
    const QByteArray block = sampleBlock(512, 32);
    std::atomic<bool> sendersDone{false};
    std::atomic<int> failures{0};
    std::thread data([&] {
        const int dims[2] = {512, 32};
        for (int i = 0; i < blocks; ++i)
            if (api.sendData(handle, sourceID, targetID, "float", 2, dims, block.size(), block.constData()) != 0)
                ++failures;
    });
    std::thread xml([&] {
        for (int i = 0; i < messages; ++i)
            if (api.sendMessage(handle, sourceID, targetID, "pluginConfig", QByteArray("<m>").append(QByteArray::number(i)).append("</m>").constData()) != 0)
                ++failures;
    });
    std::thread polling([&] {
        while (!sendersDone) {
            char *text = nullptr;
            if (api.poll(handle, sourceID, targetID, &text) != 0)
                ++failures;
            if (text)
                api.freeMemory(handle, text);
        }
    });
    data.join();
    xml.join();
    sendersDone = true;
    polling.join();
    EXPECT_EQ(failures.load(), 0);

    int dataFrames = 0, xmlFrames = 0;
    for (int i = 0; i < blocks + messages; ++i) {
        const QJsonObject frame = peer->nextEvent("frame", 60000);
        ASSERT_FALSE(frame.isEmpty());
        ASSERT_TRUE(frame.value("canonical").toBool()) << frame.value("error").toString().toStdString();
        if (frame.value("address").toString() == "/sendData") {
            ++dataFrames;
            EXPECT_EQ(frame.value("data_sha256").toString().toLatin1(), sha256Hex(block));
        } else if (frame.value("address").toString() == "/sendPluginSpecificMessage") {
            ++xmlFrames;
        }
    }
    EXPECT_EQ(dataFrames, blocks);
    EXPECT_EQ(xmlFrames, messages);
    EXPECT_EQ(api.isConnected(handle), 0);
}
