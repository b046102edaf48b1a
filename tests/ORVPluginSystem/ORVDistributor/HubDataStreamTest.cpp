// The reader of a data block's head and the gatherer of its data bytes, which let the hub pass a
// large block on while it arrives. The frames are built here byte by byte from the OSC encoding
// rules, not with the hub's encoder.
#include "SendDataStream.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QtEndian>

#include <functional>

namespace {

QByteArray oscString(const QByteArray &text)
{
    QByteArray out = text;
    out += '\0';
    while (out.size() % 4) out += '\0';
    return out;
}

QByteArray int32(qint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray int64(qint64 value)
{
    QByteArray out(8, '\0');
    qToBigEndian(value, out.data());
    return out;
}

// The parts of a "/sendData" frame, each open to be broken by a case.
struct Frame
{
    QByteArray address = oscString("/sendData");
    QByteArray tags;  // built from the fields unless set
    qint32 source = -5;
    qint32 target = 0x7ffffff0;
    qint64 messageID = -1234567890123LL;
    QByteArray dataType = "float";
    QVector<qint32> dimensions{3, 7};
    qint32 numdims = -1;  // the count of dimensions unless set
    qint32 declaredBytes = -1;  // the count of data bytes unless set
    QByteArray data = QByteArray("\x01\x7f\x80\xff") + QByteArray(17, 'x');
    QByteArray trailer;

    QByteArray bytes() const
    {
        QByteArray typeTags = tags;
        if (typeTags.isEmpty())
            typeTags = QByteArray(",iihsi") + QByteArray(dimensions.size() + 1, 'i') + QByteArray(data.size(), 'c');
        QByteArray out = address + oscString(typeTags) + int32(source) + int32(target) + int64(messageID) +
                         oscString(dataType) + int32(numdims >= 0 ? numdims : dimensions.size());
        for (qint32 dimension : dimensions) out += int32(dimension);
        out += int32(declaredBytes >= 0 ? declaredBytes : data.size());
        for (char byte : data) out += int32(qint8(byte));
        return out + trailer;
    }
};

using Result = SendDataHeadScanner::Result;

// Feeds the frame with the received counts of `cuts`: the head is known exactly from the feed
// that holds all of it (the first data word may still be missing) and stays known.
Result feedInPieces(SendDataHeadScanner &scanner, const QByteArray &frame, const std::vector<qint64> &cuts,
                    qint64 dataOffset)
{
    Result result = Result::NeedMore;
    for (qint64 received : cuts) {
        result = scanner.feed(frame.constData(), received, frame.size());
        EXPECT_EQ(result, received >= dataOffset ? Result::Plain : Result::NeedMore) << "after " << received;
    }
    return result;
}

TEST(DataBlockStream, PlainHeadIsReadAtEveryCut)
{
    for (const QByteArray &dataType : {QByteArray("f32"), QByteArray("f64x"), QByteArray("float"),
                                       QByteArray("double64"), QByteArray("")}) {
        Frame f;
        f.dataType = dataType;
        const QByteArray frame = f.bytes();
        const qint64 dataOffset = frame.size() - 4 * f.data.size();

        // Whole, then one byte at a time, then in two pieces cut at every position.
        std::vector<std::vector<qint64>> feeds{{frame.size()}};
        std::vector<qint64> byteByByte;
        for (qint64 n = 1; n <= dataOffset; ++n) byteByByte.push_back(n);
        feeds.push_back(byteByByte);
        for (qint64 cut = 1; cut < frame.size(); ++cut) feeds.push_back({cut, frame.size()});

        for (const auto &cuts : feeds) {
            SendDataHeadScanner scanner;
            const Result result = feedInPieces(scanner, frame, cuts, dataOffset);
            ASSERT_EQ(result, Result::Plain) << dataType.constData() << " cut at " << cuts.front();
            const SendDataHead &head = scanner.head();
            EXPECT_EQ(head.sourceID, quint32(-5));
            EXPECT_EQ(head.targetID, quint32(0x7ffffff0));
            EXPECT_EQ(head.messageID, -1234567890123LL);
            EXPECT_EQ(head.dataType, QString::fromLatin1(dataType));
            EXPECT_EQ(head.dimensions, (QVector<quint32>{3, 7}));
            EXPECT_EQ(head.bytes, f.data.size());
            EXPECT_EQ(scanner.dataOffset(), dataOffset);
            // Nothing more is looked at once the head is known.
            EXPECT_EQ(scanner.feed(frame.constData(), frame.size(), frame.size()), Result::Plain);
        }
    }
}

TEST(DataBlockStream, AnyOtherFormTakesTheOrdinaryWay)
{
    struct Case
    {
        const char *name;
        std::function<void(Frame &)> change;
    };
    const Case cases[] = {
        {"another address", [](Frame &f) { f.address = oscString("/sendDat"); }},
        {"a bundle", [](Frame &f) { f.address = QByteArray("#bundle\0", 8); }},
        {"no dimension", [](Frame &f) { f.dimensions.clear(); }},
        {"a count of dimensions that differs from the tags", [](Frame &f) { f.numdims = 3; }},
        {"a byte count that differs from the tags", [](Frame &f) { f.declaredBytes = 20; }},
        {"a byte count of zero", [](Frame &f) { f.data.clear(); }},
        {"a tag after the data", [](Frame &f) { f.tags = ",iihsiiii" + QByteArray(21, 'c') + "i"; }},
        {"a string tag among the data", [](Frame &f) { f.tags = ",iihsiiii" + QByteArray(10, 'c') + "s" + QByteArray(10, 'c'); }},
        {"an int64 source", [](Frame &f) { f.tags = ",hihsiii" + QByteArray(21, 'c'); }},
        {"bytes after the last data word", [](Frame &f) { f.trailer = int32(0); }},
        {"padding that is not zero",
[](Frame &f) { f.dataType = "ab"; }},
        {"a data type longer than the limit",
         [](Frame &f) { f.dataType = QByteArray(SendDataHeadScanner::kMaxDataTypeLength + 1, 't'); }},
    };
    for (const Case &c : cases) {
        Frame f;
        c.change(f);
        QByteArray frame = f.bytes();
        if (QByteArray(c.name) == "padding that is not zero") {
            // "ab" is padded with two zero bytes after its terminator; one becomes 'x'.
            const int at = frame.indexOf(QByteArray("ab\0", 3)) + 3;
            frame[at] = 'x';
        }
        SendDataHeadScanner whole;
        EXPECT_EQ(whole.feed(frame.constData(), frame.size(), frame.size()), Result::NotPlain) << c.name;
        SendDataHeadScanner piecewise;
        Result result = Result::NeedMore;
        for (qint64 n = 1; n <= frame.size() && result == Result::NeedMore; ++n)
            result = piecewise.feed(frame.constData(), n, frame.size());
        EXPECT_EQ(result, Result::NotPlain) << c.name << " (byte by byte)";
    }

    // A frame cut short of its data words is no plain block either.
    Frame f;
    const QByteArray frame = f.bytes();
    SendDataHeadScanner shortFrame;
    EXPECT_EQ(shortFrame.feed(frame.constData(), frame.size() - 4, frame.size() - 4), Result::NotPlain);
    // Neither is one whose head has ended before the data type's terminator came.
    Frame g;
    g.dataType = QByteArray(300, 'q');
    const QByteArray longType = g.bytes();
    const int typeAt = longType.indexOf(QByteArray(300, 'q'));
    SendDataHeadScanner cut;
    EXPECT_EQ(cut.feed(longType.constData(), typeAt + 100, typeAt + 100), Result::NotPlain);
}

TEST(DataBlockStream, GathererTakesTheLastByteOfEveryWordAcrossAnyCut)
{
    QByteArray bytes(5000, Qt::Uninitialized);
    QRandomGenerator random(20261216);
    for (char &byte : bytes) byte = char(random.bounded(256));
    QByteArray words;
    for (char byte : bytes) words += int32(qint8(byte));

    // Pieces of 0 to 11 bytes: cut words, whole words and empty reads; up to 256 and 4095
    // bytes: runs of sixteen words and more, taken together, with a cut word before or after.
    for (const int pieceLimit : {12, 257, 4096}) {
        for (int round = 0; round < 200; ++round) {
            DataWordGatherer gatherer;
            QByteArray out;
            qint64 at = 0;
            while (at < words.size()) {
                const qint64 piece = qMin<qint64>(random.bounded(pieceLimit), words.size() - at);
                QByteArray room(int(piece / 4 + 1), '\0');
                const qint64 written = gatherer.gather(words.constData() + at, piece, room.data());
                ASSERT_LE(written, piece / 4 + 1);
                out += room.left(int(written));
                at += piece;
            }
            ASSERT_EQ(out, bytes) << "pieces below " << pieceLimit << ", round " << round;
        }
    }
}

}  // namespace
