// Framing of the plug-in's standard input: records cut by their structure, whatever pieces the
// pipe delivers, keywords counted only in the command field, and the size limit.
#include "PluginHarness.h"
#include "PluginInputFramer.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using PluginHarness::controlRecord;
using PluginHarness::dataRecord;
using PluginHarness::exitRecord;
using PluginHarness::messageRecord;
using Record = PluginInputFramer::Record;

std::string describe(const Record &r)
{
    static const char *const kinds[] = {"requestPluginInfo", "pause", "continue", "exit",
                                        "message",           "data",  "error",    "ignored"};
    std::string text = kinds[r.kind];
    switch (r.kind) {
    case Record::PluginSpecificMessage:
    case Record::Ignored:
        text += " " + r.messageType.toStdString() + " " + r.xml.toStdString();
        break;
    case Record::SendData:
        text += " " + r.dataType.toStdString();
        for (int d : r.dimensions) text += " " + std::to_string(d);
        text += " " + std::to_string(r.payload.size()) + " " +
                QCryptographicHash::hash(r.payload, QCryptographicHash::Sha256).toHex().toStdString();
        break;
    case Record::Error:
        text += " " + r.errorText.toStdString();
        break;
    default:
        break;
    }
    return text;
}

std::vector<std::string> describeAll(const std::vector<Record> &records)
{
    std::vector<std::string> out;
    for (const Record &r : records) out.push_back(describe(r));
    return out;
}

// Feeds the stream in pieces of the given sizes (the last piece takes the rest).
std::vector<std::string> frame(const QByteArray &stream, const std::vector<int> &pieces = {})
{
    PluginInputFramer framer;
    std::vector<Record> records;
    int at = 0;
    for (int size : pieces) {
        size = qMin(size, stream.size() - at);
        framer.feed(stream.constData() + at, size, records);
        at += size;
    }
    framer.feed(stream.constData() + at, stream.size() - at, records);
    return describeAll(records);
}

std::vector<int> randomPieces(int total, int largest, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(1, largest);
    std::vector<int> pieces;
    for (int sum = 0; sum < total;) {
        pieces.push_back(size(random));
        sum += pieces.back();
    }
    return pieces;
}

QString windowConfig(const QString &title = QStringLiteral("on"))
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<PluginSpecificMessage messageType=\"VeltriICUWindowConfig\">"
                          "<IsWindowShown>") +
           title + QStringLiteral("</IsWindowShown></PluginSpecificMessage>");
}

QByteArray pattern(int size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

// A stream with every kind of record, the identifiers of the control records not numbers.
QByteArray mixedStream(std::vector<std::string> *expected)
{
    const QByteArray block = pattern(32768, 1);
    const QString hide = QStringLiteral("<PluginSpecificMessage messageType=\"VeltriICUHideWindowConfig\">"
                                        "<IsWindowShown>off</IsWindowShown></PluginSpecificMessage>");
    QByteArray stream = controlRecord("5", "7", "requestPluginInfo") + controlRecord("x", "y", "pausePlugin") +
                        messageRecord("5", "7", QStringLiteral("pluginWindowConfig"), windowConfig()) +
                        dataRecord("7", "float", {256, 32}, block) +
                        messageRecord("5", "7", QStringLiteral("pluginHideWindowConfig"), hide) +
                        controlRecord("5", "7", "continuePlugin") + dataRecord("7", "double", {3}, "abc") +
                        controlRecord("5", "7", "pausePlugin");
    *expected = {
        "requestPluginInfo",
        "pause",
        "message pluginWindowConfig " + windowConfig().toStdString(),
        "data float 256 32 32768 " + QCryptographicHash::hash(block, QCryptographicHash::Sha256).toHex().toStdString(),
        "message pluginHideWindowConfig " + hide.toStdString(),
        "continue",
        "data double 3 3 " + QCryptographicHash::hash("abc", QCryptographicHash::Sha256).toHex().toStdString(),
        "pause",
    };
    return stream;
}

TEST(PluginInputFramer, EveryKindOfRecordInOneStreamInOrder)
{
    std::vector<std::string> expected;
    const QByteArray stream = mixedStream(&expected);
    EXPECT_EQ(frame(stream), expected);

    // The fields after the dimension count; a count of 0 leaves the byte count right after it,
    // a dimension that is no number or does not fit an int (2^32 + 1, which cut to 32 bits would
    // pass for a block of one sample) reads as 0, an empty payload is a whole record.
    EXPECT_EQ(
        frame(QByteArray("sendData;-;7;-;1;-;float;-;0;-;4;-;wxyz") + dataRecord("7", "float", {1, 0}, "") +
              QByteArray("sendData;-;7;-;1;-;float;-;2;-;x;-;1;-;0;-;") +
              QByteArray("sendData;-;7;-;1;-;float;-;2;-;4294967297;-;1;-;4;-;wxyz")),
        (std::vector<std::string>{
            "data float 4 " + QCryptographicHash::hash("wxyz", QCryptographicHash::Sha256).toHex().toStdString(),
            "data float 1 0 0 " + QCryptographicHash::hash("", QCryptographicHash::Sha256).toHex().toStdString(),
            "data float 0 1 0 " + QCryptographicHash::hash("", QCryptographicHash::Sha256).toHex().toStdString(),
            "data float 0 1 4 " + QCryptographicHash::hash("wxyz", QCryptographicHash::Sha256).toHex().toStdString()}));
}

TEST(PluginInputFramer, PiecesOfAnySizeGiveTheSameRecords)
{
    std::vector<std::string> expected;
    const QByteArray stream = mixedStream(&expected);

    // Byte by byte.
    EXPECT_EQ(frame(stream, std::vector<int>(static_cast<size_t>(stream.size()), 1)), expected);
    // Random pieces, small and as large as a pipe hands over.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(frame(stream, randomPieces(stream.size(), seed % 2 ? 7 : 65536, seed)), expected);
    }
    // Two pieces, cut at every position of the records around the data block's header and
    // the message that follows the block.
    const int from = stream.indexOf("sendData") - 4;
    const int to = stream.indexOf("pluginHideWindowConfig") + 40;
    for (int cut = from; cut < to; cut += (cut > from + 200 && cut < to - 600) ? 97 : 1) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(frame(stream, {cut}), expected);
    }
}

// The reader's way: a data block's payload read straight into the block wherever the framer
// offers it, everything else fed; pieces of at most `piece` bytes.
std::vector<std::string> frameThroughWindow(const QByteArray &stream, int piece)
{
    PluginInputFramer framer;
    std::vector<Record> records;
    int at = 0;
    while (at < stream.size()) {
        qint64 room = 0;
        char *window = framer.payloadWindow(room);
        const int count = static_cast<int>(qMin<qint64>(window ? room : piece, qMin(piece, stream.size() - at)));
        if (window) {
            std::memcpy(window, stream.constData() + at, static_cast<size_t>(count));
            framer.payloadWindowFilled(count, records);
        } else {
            framer.feed(stream.constData() + at, count, records);
        }
        at += count;
    }
    return describeAll(records);
}

TEST(PluginInputFramer, PayloadReadStraightIntoTheBlockGivesTheSameRecords)
{
    std::vector<std::string> expected;
    const QByteArray stream = mixedStream(&expected) + dataRecord("7", "float", {1, 1}, "wxyz") +
                              controlRecord("5", "7", "pausePlugin");
    expected.push_back("data float 1 1 4 " +
                       QCryptographicHash::hash("wxyz", QCryptographicHash::Sha256).toHex().toStdString());
    expected.push_back("pause");
    for (int piece : {1, 3, 7, 100, 4096, 32768, 65536, 1 << 20}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(frameThroughWindow(stream, piece), expected);
    }
    // No window where the framer holds bytes or is not inside a payload.
    PluginInputFramer framer;
    std::vector<Record> records;
    qint64 room = -1;
    EXPECT_EQ(framer.payloadWindow(room), nullptr);
    EXPECT_EQ(room, 0);
    const QByteArray head = "sendData;-;7;-;1;-;float;-;1;-;2;-;8;-;abc";
    framer.feed(head.constData(), head.size(), records);
    char *window = framer.payloadWindow(room);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(room, 5);
    std::memcpy(window, "defgh", 5);
    framer.payloadWindowFilled(5, records);
    EXPECT_EQ(describeAll(records),
              (std::vector<std::string>{
                  "data float 2 8 " +
                  QCryptographicHash::hash("abcdefgh", QCryptographicHash::Sha256).toHex().toStdString()}));
    EXPECT_EQ(framer.payloadWindow(room), nullptr);
}

TEST(PluginInputFramer, KeywordsCountOnlyInTheCommandField)
{
    // A window title and a patient name that name the records, separators in the XML text, and
    // sample bytes that hold whole records.
    const QString title =
        QStringLiteral("<?xml version=\"1.0\"?>\n<PluginSpecificMessage messageType=\"VeltriICUInitialConfig\">"
                       "<WindowTitle>exitPlugin 7;-;exitPlugin;-; sendData;-;</WindowTitle>"
                       "<PatientLastName>pausePlugin;-;continuePlugin</PatientLastName></PluginSpecificMessage>");
    const QByteArray samples =
        QByteArray("7;-;exitPlugin;-;5;-;7;-;pausePlugin;-;sendData;-;7;-;1;-;float;-;2;-;1;-;1;-;4;-;") +
        pattern(40, 2) + "exitPlugin";
    const QByteArray stream = messageRecord("5", "7", QStringLiteral("pluginConfig"), title) +
                              dataRecord("7", "float", {static_cast<int>(samples.size() / 4), 1}, samples) +
                              controlRecord("5", "7", "requestPluginInfo");
    const std::vector<std::string> expected = {
        "message pluginConfig " + title.toStdString(),
        "data float " + std::to_string(samples.size() / 4) + " 1 " + std::to_string(samples.size()) + " " +
            QCryptographicHash::hash(samples, QCryptographicHash::Sha256).toHex().toStdString(),
        "requestPluginInfo",
    };
    EXPECT_EQ(frame(stream), expected);
    EXPECT_EQ(frame(stream, randomPieces(stream.size(), 5, 3)), expected);
}

TEST(PluginInputFramer, NothingAfterTheExitRecordIsTaken)
{
    PluginInputFramer framer;
    std::vector<Record> records;
    const QByteArray first = messageRecord("5", "7", QStringLiteral("pluginWindowConfig"), windowConfig()) +
                             exitRecord("7") + controlRecord("5", "7", "pausePlugin");
    framer.feed(first.constData(), first.size(), records);
    const QByteArray later = controlRecord("5", "7", "continuePlugin");
    framer.feed(later.constData(), later.size(), records);
    EXPECT_TRUE(framer.isExitReceived());
    EXPECT_EQ(describeAll(records),
              (std::vector<std::string>{"message pluginWindowConfig " + windowConfig().toStdString(), "exit"}));
    EXPECT_EQ(framer.pendingBytes(), 0);
}

TEST(PluginInputFramer, RecordsAboveTheLimitAreRefusedAndFramingGoesOn)
{
    const qint64 limit = PluginInputFramer::maxPayloadSize;
    ASSERT_EQ(limit, 10000000);
    const std::string sizeError =
        "error unknownError: PluginCommuncation: Message size exceeds the limit of 10000000 bytes.";
    const QByteArray pause = controlRecord("5", "7", "pausePlugin");

    // Exactly at the limit: one block, however it arrives.
    const QByteArray full = pattern(static_cast<int>(limit), 4);
    const QByteArray atLimit = dataRecord("7", "float", {2500, 1000}, full) + pause;
    const std::vector<std::string> accepted = {
        "data float 2500 1000 10000000 " +
            QCryptographicHash::hash(full, QCryptographicHash::Sha256).toHex().toStdString(),
        "pause"};
    EXPECT_EQ(frame(atLimit, randomPieces(atLimit.size(), 65536, 5)), accepted);

    // One byte above: refused, its payload skipped by its announced size (exit records inside it
    // change nothing), the next record taken.
    QByteArray over = pattern(static_cast<int>(limit + 1), 6);
    over.replace(1000, 17, "7;-;exitPlugin;-;");
    over.replace(static_cast<int>(limit) - 30, 22, "5;-;7;-;pausePlugin;-;");
    const QByteArray aboveLimit =
        dataRecord("7", "float", {2500, 1000}, over) + controlRecord("5", "7", "continuePlugin");
    EXPECT_EQ(frame(aboveLimit, randomPieces(aboveLimit.size(), 65536, 7)),
              (std::vector<std::string>{sizeError, "continue"}));

    // An XML text above the limit: refused, skipped up to its closing tag.
    QString longTitle(static_cast<int>(limit), QLatin1Char('t'));
    longTitle.replace(500, 17, QStringLiteral("7;-;exitPlugin;-;"));
    const QByteArray longMessage =
        messageRecord("5", "7", QStringLiteral("pluginWindowConfig"), windowConfig(longTitle)) + pause;
    EXPECT_EQ(frame(longMessage, randomPieces(longMessage.size(), 65536, 8)),
              (std::vector<std::string>{sizeError, "pause"}));

    // Bytes that never form a field: dropped once they pass the limit.
    const QByteArray noFields(static_cast<int>(limit + 1), 'x');
    PluginInputFramer framer;
    std::vector<Record> records;
    framer.feed(noFields.constData(), noFields.size(), records);
    framer.feed(pause.constData(), pause.size(), records);
    EXPECT_EQ(describeAll(records), (std::vector<std::string>{sizeError, "pause"}));
}

// A refused message is skipped up to its closing tag, which may arrive in two reads cut
// anywhere: the size error comes once, and the record after the message is delivered.
TEST(PluginInputFramer, OversizedMessageWithItsClosingTagCutAtEveryPosition)
{
    const qint64 limit = PluginInputFramer::maxPayloadSize;
    const std::string sizeError =
        "error unknownError: PluginCommuncation: Message size exceeds the limit of 10000000 bytes.";
    const QByteArray closing = "</PluginSpecificMessage>;-;";
    const int overhead = windowConfig(QString()).toUtf8().size();
    // One byte above the limit (refused only once the tag has come) and far above it (refused
    // before the tag has come).
    for (const qint64 xmlSize : {limit + 1, limit + 300000}) {
        const QString title(static_cast<int>(xmlSize - overhead), QLatin1Char('t'));
        const QByteArray stream =
            messageRecord("5", "7", QStringLiteral("pluginWindowConfig"), windowConfig(title)) +
            controlRecord("5", "7", "continuePlugin");
        const int tagAt = stream.lastIndexOf(closing);
        ASSERT_GT(tagAt, limit);
        for (int cut = tagAt; cut <= tagAt + closing.size(); ++cut) {
            SCOPED_TRACE(std::to_string(xmlSize) + " cut at tag byte " + std::to_string(cut - tagAt));
            ASSERT_EQ(frame(stream, {cut}), (std::vector<std::string>{sizeError, "continue"}));
            // The same with the message refused one read earlier, while it is being skipped.
            ASSERT_EQ(frame(stream, {tagAt - 1000, cut - (tagAt - 1000)}),
                      (std::vector<std::string>{sizeError, "continue"}));
        }
    }
}

TEST(PluginInputFramer, MalformedRecordsDoNotDerailTheRecordsAfterThem)
{
    struct Case
    {
        const char *what;
        QByteArray stream;
        std::vector<std::string> expected;
    };
    const QString foo = QStringLiteral("<PluginSpecificMessage messageType=\"VeltriICUFoo\"/>");
    const QString empty = QStringLiteral("<?xml version=\"1.0\"?>\n<!-- no channels -->\n"
                                         "<PluginSpecificMessage messageType=\"VeltriICUChannelSelector\"/>");
    const QString quoted = QStringLiteral("<PluginSpecificMessage messageType='a/>b' other=\"c>d\" />");
    // XML allows white space before the '>' of an end tag.
    const QString spacedEnd = QString(windowConfig()).replace(QStringLiteral("</PluginSpecificMessage>"),
                                                              QStringLiteral("</PluginSpecificMessage \r\n\t>"));
    const QString trailer = QStringLiteral("\n<!-- written by hand ;-; -->\n<?checked yes?> ");
    const std::vector<Case> cases = {
        {"byte count that is no number",
         QByteArray("sendData;-;7;-;1;-;float;-;2;-;1;-;1;-;4x;-;") + controlRecord("5", "7", "pausePlugin"),
         {"error unknownError: PluginCommuncation: invalid byte count in a sendData record.", "pause"}},
        {"negative byte count",
         QByteArray("sendData;-;7;-;1;-;float;-;1;-;1;-;-4;-;") + controlRecord("5", "7", "pausePlugin"),
         {"error unknownError: PluginCommuncation: invalid byte count in a sendData record.", "pause"}},
        // A dimension count that no header can hold: the header is never complete, and nothing
        // after it passes for a block's fields.
        {"dimension count near the largest number",
         QByteArray("sendData;-;7;-;1;-;float;-;9223372036854775803;-;1;-;4;-;wxyz") + controlRecord("5", "7", "pausePlugin"),
         {}},
        {"unknown message type",
         messageRecord("5", "7", QStringLiteral("pluginFoo"), foo) + controlRecord("5", "7", "pausePlugin"),
         {"ignored pluginFoo " + foo.toStdString(), "pause"}},
        {"empty root element",
         messageRecord("5", "7", QStringLiteral("pluginConfig"), empty) + controlRecord("5", "7", "pausePlugin"),
         {"message pluginConfig " + empty.toStdString(), "pause"}},
        {"empty root element with '>' and '/>' in quotes",
         messageRecord("5", "7", QStringLiteral("pluginConfig"), quoted) + controlRecord("5", "7", "pausePlugin"),
         {"message pluginConfig " + quoted.toStdString(), "pause"}},
        {"message type in other letter case",
         messageRecord("5", "7", QStringLiteral("PLUGINWINDOWCONFIG"), windowConfig()),
         {"message PLUGINWINDOWCONFIG " + windowConfig().toStdString()}},
        // XML read from a file usually ends with a line break; white space after the root is XML.
        {"line break after the root",
         messageRecord("5", "7", QStringLiteral("pluginConfig"), windowConfig() + QLatin1Char('\n')) + exitRecord("7"),
         {"message pluginConfig " + windowConfig().toStdString() + "\n", "exit"}},
        {"white space of every kind after the root",
         messageRecord("5", "7", QStringLiteral("pluginConfig"), windowConfig() + QStringLiteral(" \t\r\n\r\n")) +
             controlRecord("5", "7", "pausePlugin"),
         {"message pluginConfig " + windowConfig().toStdString() + " \t\r\n\r\n", "pause"}},
        {"line break after an empty root element",
         messageRecord("5", "7", QStringLiteral("pluginConfig"), empty + QLatin1Char('\n')) + exitRecord("7"),
         {"message pluginConfig " + empty.toStdString() + "\n", "exit"}},
        // Comments and processing instructions may follow the root as well, a separator in them
        // included.
        {"comment after the root",
         messageRecord("5", "7", QStringLiteral("pluginWindowConfig"), windowConfig() + trailer) +
             controlRecord("5", "7", "pausePlugin") + exitRecord("7"),
         {"message pluginWindowConfig " + (windowConfig() + trailer).toStdString(), "pause", "exit"}},
        {"processing instruction after an empty root element",
         messageRecord("5", "7", QStringLiteral("pluginConfig"), empty + QStringLiteral("<?end a;-;b?>")) +
             exitRecord("7"),
         {"message pluginConfig " + empty.toStdString() + "<?end a;-;b?>", "exit"}},
        {"white space inside the root's closing tag",
         messageRecord("5", "7", QStringLiteral("pluginWindowConfig"), spacedEnd + QLatin1Char('\n')) +
             exitRecord("7"),
         {"message pluginWindowConfig " + spacedEnd.toStdString() + "\n", "exit"}},
        {"a longer name in the closing tag does not end the message",
         messageRecord("5", "7", QStringLiteral("pluginConfig"),
                       QStringLiteral("<PluginSpecificMessage messageType=\"x\"><T></PluginSpecificMessageT >;-;"
                                      "</T></PluginSpecificMessage>")) +
             controlRecord("5", "7", "pausePlugin"),
         {"message pluginConfig <PluginSpecificMessage messageType=\"x\"><T></PluginSpecificMessageT >;-;"
          "</T></PluginSpecificMessage>",
          "pause"}},
        {"a closing tag followed by other text does not end the message",
         messageRecord("5", "7", QStringLiteral("pluginConfig"),
                       QStringLiteral("<PluginSpecificMessage messageType=\"x\"><T></PluginSpecificMessage>\nx;-;"
                                      "</T></PluginSpecificMessage>")) +
             controlRecord("5", "7", "pausePlugin"),
         {"message pluginConfig <PluginSpecificMessage messageType=\"x\"><T></PluginSpecificMessage>\nx;-;"
          "</T></PluginSpecificMessage>",
          "pause"}},
        {"command in other letter case",
         controlRecord("5", "7", "PausePlugin") + QByteArray("</PluginSpecificMessage>;-;") +
             controlRecord("5", "7", "continuePlugin"),
         {"ignored PausePlugin </PluginSpecificMessage>", "continue"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(frame(c.stream), c.expected);
        EXPECT_EQ(frame(c.stream, std::vector<int>(static_cast<size_t>(c.stream.size()), 1)), c.expected);
    }
}

}  // namespace
