// The hub's encoders and its reader of plug-in output, in the process: OSC answers against
// bytes written out by hand, the line-protocol records, and output records cut at every
// position.
#include "ORVDistOscCodec.h"
#include "ORVDistributor.h"
#include "PluginLineProtocol.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QtEndian>

namespace {

// Each group of eight digits is one four-byte OSC word, so the padding of an expected message can
// be checked by eye: a missing pad byte leaves a group short.
QByteArray hex(const char *groups)
{
    return QByteArray::fromHex(QByteArray(groups).replace(' ', ""));
}

// A refused command is recorded as a failure here but does not end the calling test, which then
// compares whatever bytes were left in the buffer.
QByteArray encode(const commandBase &command)
{
    QByteArray osc;
    QString error;
    EXPECT_TRUE(createOscFromCmd(&command, osc, error)) << qPrintable(error);
    return osc;
}

TEST(OscAnswers, BytesOfEveryAnswer)
{
    // One byte on each side of the sign limit: 0x41 fills its word as 00000041, while 0xff counts
    // as -1 and becomes ffffffff.
    const char bytes[] = {0x41, char(0xff)};
    struct Case
    {
        std::unique_ptr<commandBase> command;
        const char *expected;
    };
    // Each message is an address, a tag text that starts with a comma, and the arguments, all in
    // big-endian words. Texts end in at least one zero byte and are filled up to a multiple of
    // four. "/error" has 6 characters and takes 8 bytes; ",iis" already fills a word, so its
    // terminator costs a whole further word of zeros. The tag h in the acknowledgement stands for
    // a 64-bit number, hence the two words 00000000 00000005 for the message number 5.
    Case cases[] = {
        {std::make_unique<commandTemplate<dataError>>(dataError(1, 2, QStringLiteral("abc"))),
         "2f657272 6f720000 2c696973 00000000 00000001 00000002 61626300"},
        {std::make_unique<commandTemplate<dataAnswerGetResultBinary>>(dataAnswerGetResultBinary(1, 2, 2, bytes)),
         "2f616e73 77657247 65745265 73756c74 42696e61 72790000 2c696969 63630000 00000001 00000002 00000002 "
         "00000041 ffffffff"},
        {std::make_unique<commandTemplate<dataAcknowledge>>(dataAcknowledge(1, 2, 5, QStringLiteral("startupPlugin"))),
         "2f61636b 6e6f776c 65646765 00000000 2c696968 73000000 00000001 00000002 00000000 00000005 73746172 "
         "74757050 6c756769 6e000000"},
        {std::make_unique<commandTemplate<dataRequestExitPlugin>>(dataRequestExitPlugin(1, 2)),
         "2f726571 75657374 45786974 00000000 2c696900 00000001 00000002"},
        {std::make_unique<commandTemplate<dataAnswerGetResultString>>(
             dataAnswerGetResultString(0xffffffffu, 7, QStringLiteral("<r/>"))),
         "2f616e73 77657247 65745265 73756c74 53747269 6e670000 2c696973 00000000 ffffffff 00000007 3c722f3e "
         "00000000"},
        // Never built by the hub, but known to the encoder.
        {std::make_unique<commandTemplate<dataWaitABit>>(dataWaitABit(1, 2, 3)),
         "2f776169 74414269 74000000 2c696969 00000000 00000001 00000002 00000003"},
        {std::make_unique<commandTemplate<dataKeepAlive>>(dataKeepAlive(1, 2)),
         "2f6b6565 70616c69 76650000 2c696900 00000001 00000002"},
        // A text is sent up to its first NUL character.
        {std::make_unique<commandTemplate<dataError>>(dataError(1, 2, QString::fromUtf8("ab\0cd", 5))),
         "2f657272 6f720000 2c696973 00000000 00000001 00000002 61620000"},
    };
    for (const Case &c : cases) {
        // Comparing hex text rather than raw bytes makes a mismatch readable in the test's output.
        EXPECT_EQ(encode(*c.command).toHex(), hex(c.expected).toHex());
        // A clone encodes alike.
        std::unique_ptr<commandBase> copy(c.command->clone());
        EXPECT_EQ(encode(*copy), encode(*c.command));
    }
    // The frame puts a big-endian byte count before the message and does not count itself: four
    // bytes of content give 00000004, not 8.
    EXPECT_EQ(frameOf(hex("61626300")), hex("00000004 61626300"));
}

// A binary result carries one argument per byte: results of megabytes (source localisation
// exports, for one) are encoded whole, in the layout of the short ones, with every byte
// sign-extended into its word. Tag runs of each length modulo four meet their padding.
TEST(OscAnswers, BinaryResultsOfMillionsOfBytes)
{
    // The address has 22 characters, so one zero byte ends it and a second fills it up to 24.
    const QByteArray address = QByteArrayLiteral("/answerGetResultBinary") + QByteArray(2, '\0');
    for (const int count : {1, 2, 3, 4, 12 * 1000 * 1000 + 1}) {
        QByteArray bytes(count, Qt::Uninitialized);
        // Because 7 is odd, the pattern runs through all 256 byte values before it repeats, so
        // both signs occur in the long result.
        for (int i = 0; i < count; ++i) bytes[i] = char(i * 7);
        const QByteArray osc = encode(commandTemplate<dataAnswerGetResultBinary>(
            dataAnswerGetResultBinary(3, 0xfffffffeu, count, bytes.constData())));
        // The sum is ",iii", one tag per byte and the terminator; adding 3 and dividing rounds it
        // up to whole words. With count 3 it is 11 / 4 * 4 = 8, with no room to spare; with count
        // 4 it is 12 / 4 * 4 = 12, a full word of zeros.
        const int tagBytes = (4 + count + 1 + 3) / 4 * 4;
        // The checks below read at offsets worked out from this size, so the test must stop here
        // if it is wrong. The 12 bytes are the source, the target and the count.
        ASSERT_EQ(osc.size(), address.size() + tagBytes + 12 + 4 * count) << count;
        // The hub measures an answer by this length before it builds one.
        EXPECT_EQ(binaryAnswerLength(count), osc.size()) << count;
        EXPECT_EQ(osc.left(address.size()), address);
        const QByteArray tags = osc.mid(address.size(), tagBytes);
        EXPECT_EQ(tags.left(4 + count), QByteArrayLiteral(",iii") + QByteArray(count, 'c')) << count;
        EXPECT_EQ(tags.mid(4 + count), QByteArray(tagBytes - 4 - count, '\0')) << count;
        const int head = address.size() + tagBytes;
        EXPECT_EQ(osc.mid(head, 12).toHex(), QByteArray("00000003fffffffe") + QByteArray::number(count, 16).rightJustified(8, '0'));
        // Mismatches are counted and checked once per size, as a separate expectation for each of
        // twelve million words would be slow and could flood the output.
        int wrong = 0;
        for (int i = 0; i < count; ++i) {
            const qint32 word = qFromBigEndian<qint32>(osc.constData() + head + 12 + 4 * i);
            // The cast to qint8 comes first so that the sign is extended even where plain char is
            // unsigned.
            wrong += word != qint32(qint8(bytes[i]));
        }
        EXPECT_EQ(wrong, 0) << count;
    }
}

TEST(OscAnswers, LongTextsFitAndUnknownTypesAreRefused)
{
    const QString text(300, QLatin1Char('x'));
    const QByteArray osc = encode(commandTemplate<dataError>(dataError(1, 2, text)));
    // Eight bytes each for the address, the tags and the two identifiers; the text's 300
    // characters and terminator make 301 bytes, filled up to 304.
    EXPECT_EQ(osc.size(), 8 + 8 + 8 + 304);
    const QString wide(1000, QChar(0x20AC));  // three UTF-8 bytes each
    // The text needs 3000 bytes in UTF-8 and, with terminator and padding, 3004; a size taken from
    // its 1000 characters would be far too small.
    EXPECT_EQ(encode(commandTemplate<dataAnswerGetResultString>(dataAnswerGetResultString(1, 2, wide))).size(),
              24 + 8 + 8 + 3004);

    dataSendMarker marker;  // a request record: it has no answer encoding
    QByteArray out;
    QString error;
    EXPECT_FALSE(createOscFromCmd(new commandTemplate<dataSendMarker>(marker), out, error));
    // A refusal leaves no partly written message behind, only the reason in the error text.
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(error, QStringLiteral("Unable to create OSC message from command. Stream N.I.Y."));
}

TEST(PluginLineRecords, RecordsWrittenToThePlugin)
{
    // Every field, the last one included, is closed by ";-;". The size is 1 + 3 + 1 + 3 + 11 + 3 =
    // 22 bytes, with no line end or zero byte after it.
    EXPECT_EQ(PluginLine::pauseRecord(3, 7), QByteArray("3;-;7;-;pausePlugin;-;"));
    EXPECT_EQ(PluginLine::pauseRecord(3, 7).size(), 22);
    EXPECT_EQ(PluginLine::continueRecord(3, 7), QByteArray("3;-;7;-;continuePlugin;-;"));
    EXPECT_EQ(PluginLine::requestPluginInfoRecord(3, 7), QByteArray("3;-;7;-;requestPluginInfo;-;"));
    // The exit record carries a single number, where the records above carry two.
    EXPECT_EQ(PluginLine::exitRecord(7), QByteArray("7;-;exitPlugin;-;"));
    EXPECT_EQ(PluginLine::exitRecord(7).size(), 17);
    EXPECT_EQ(PluginLine::pluginSpecificRecord(3, 7, QStringLiteral("pluginConfig"), QStringLiteral("<a>\u00e4</a>")),
              QByteArray("3;-;7;-;pluginConfig;-;<a>\xc3\xa4</a>;-;"));

    QByteArray samples(4096, '\0');
    for (int i = 0; i < samples.size(); ++i) samples[i] = char(i * 7);
    // A separator is placed among the samples, replacing three bytes by three so that the size
    // stays 4096. It must go out untouched, since the data is delimited by its announced length
    // and not by separators.
    samples.replace(10, 3, ";-;");
    const QByteArray record = PluginLine::dataRecord(7, -12, QStringLiteral("float"), {4, 256}, samples.constData(),
                                                     samples.size());
    // After the type come the number of dimensions (2), the dimensions themselves and the byte
    // count: 4 * 256 floats of four bytes are 4096 bytes.
    const QByteArray header("sendData;-;7;-;-12;-;float;-;2;-;4;-;256;-;4096;-;");
    EXPECT_EQ(record.left(header.size()), header);
    // The raw bytes end the record; unlike the text fields they are followed by no separator.
    EXPECT_EQ(record.mid(header.size()), samples);
}

struct Expected
{
    PluginLine::OutputRecord::Kind kind;
    quint32 source;
    quint32 target;
    QString text;
    QByteArray bytes;
};

// After each piece the reader is drained before the next one is appended, so an unfinished record
// has to survive inside the reader between calls. At the end nothing may be left pending.
std::vector<PluginLine::OutputRecord> readAll(const QList<QByteArray> &pieces, QString &skipped)
{
    PluginLine::OutputReader reader;
    std::vector<PluginLine::OutputRecord> records;
    for (const QByteArray &piece : pieces) {
        reader.append(piece);
        // The same record object is filled again and again within a piece, so next() must clear
        // what it does not set: an exit request read after a binary result may not keep that
        // result's bytes.
        PluginLine::OutputRecord record;
        while (reader.next(record, skipped)) records.push_back(record);
    }
    EXPECT_EQ(reader.pendingSize(), 0);
    return records;
}

TEST(PluginLineRecords, OutputFramedAcrossEveryCut)
{
    // The explicit length is needed because the data starts with a zero byte. It also contains a
    // separator, which base64 hides, as that alphabet has no semicolon. The 15 bytes become 20
    // characters, and it is this text length that the record announces.
    const QByteArray binary = QByteArray("\x00\x01\xfe\xff;-;EndResult", 15);
    // Answers carry a message number as their third field, while errors and exit requests do not.
    // A binary result ends with the bare word EndResult, so the next record's first digit follows
    // it directly. The result text contains line breaks and the words Error and RequestExit, which
    // must not be taken for record kinds.
    const QByteArray stream =
        "5;-;7;-;0;-;sendDataAck;-;"
        "5;-;7;-;0;-;<ResultInfo>\n  <Note>Error, Marker and RequestExit are words</Note>\n</ResultInfo>;-;"
        "5;-;7;-;Error: unknownError: x;-;"
        "5;-;7;-;0;-;BinaryResult;-;" +
        QByteArray::number(binary.toBase64().size()) + ";-;" + binary.toBase64() +
        ";-;EndResult"
        "5;-;7;-;RequestExit;-;"
        "5;-;7;-;0;-;BinaryResult;-;0;-;;-;EndResult"
        "5;-;7;-;0;-;<PluginInfo name=\"\xc3\xa4\"/>;-;"
        "5;-;7;-;0;-;pluginSpecificMessageAck;-;";
    using K = PluginLine::OutputRecord;
    // The records are expected in stream order. An acknowledgement's text is the name of the
    // acknowledged command without its "Ack" ending.
    const std::vector<Expected> expected{
        {K::Acknowledge, 5, 7, QStringLiteral("sendData"), {}},
        {K::ResultText, 5, 7,
         QStringLiteral("<ResultInfo>\n  <Note>Error, Marker and RequestExit are words</Note>\n</ResultInfo>"), {}},
        {K::Error, 5, 7, QStringLiteral("Error: unknownError: x"), {}},
        {K::BinaryResult, 5, 7, QString(), binary},
        {K::RequestExit, 5, 7, QString(), {}},
        {K::BinaryResult, 5, 7, QString(), QByteArray()},
        {K::ResultText, 5, 7, QStringLiteral("<PluginInfo name=\"\u00e4\"/>"), {}},
        {K::Acknowledge, 5, 7, QStringLiteral("pluginSpecificMessage"), {}},
    };
    // A failed ASSERT leaves only this lambda, which protects the indexing below while the
    // remaining cuts are still tried.
    auto compare = [&](const std::vector<PluginLine::OutputRecord> &records, const QString &how) {
        ASSERT_EQ(records.size(), expected.size()) << qPrintable(how);
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].kind, expected[i].kind) << qPrintable(how) << " record " << i;
            EXPECT_EQ(records[i].sourceID, expected[i].source);
            EXPECT_EQ(records[i].targetID, expected[i].target);
            EXPECT_EQ(records[i].text, expected[i].text) << qPrintable(how) << " record " << i;
            EXPECT_EQ(records[i].bytes, expected[i].bytes) << qPrintable(how) << " record " << i;
        }
    };
    QString skipped;
    compare(readAll({stream}, skipped), QStringLiteral("one read"));
    // Both pieces are non-empty at every cut. The cuts fall within separators, the length digits,
    // the base64 text, the end word and the two-byte UTF-8 character.
    for (int cut = 1; cut < stream.size(); ++cut)
        compare(readAll({stream.left(cut), stream.mid(cut)}, skipped), QStringLiteral("cut at %1").arg(cut));
    QList<QByteArray> bytes;
    for (char c : stream) bytes << QByteArray(1, c);
    compare(readAll(bytes, skipped), QStringLiteral("byte by byte"));
    // The fixed seed gives the same pieces on every run, so a failing round can be repeated.
    QRandomGenerator random(7);
    for (int round = 0; round < 50; ++round) {
        QList<QByteArray> pieces;
        for (int at = 0; at < stream.size();) {
            // Lengths run from 1 to 40. A length of zero would not advance; one that reaches past
            // the end is shortened by mid() and ends the loop.
            const int length = 1 + int(random.bounded(40));
            pieces << stream.mid(at, length);
            at += length;
        }
        compare(readAll(pieces, skipped), QStringLiteral("random round %1").arg(round));
    }
    EXPECT_TRUE(skipped.isEmpty()) << qPrintable(skipped);
}

TEST(PluginLineRecords, OutputThatIsNoRecordIsSkipped)
{
    struct Case
    {
        QByteArray output;
        int records;       // complete records read after the broken part
        const char *skip;  // part of the skip description
    };
    // After each broken part the reader has to find the start of the next record by itself. In the
    // fourth case the ten announced characters would reach to "QUJD;-;End", and no end word
    // follows there; the reader must reject the result and still read the exit request after it.
    const Case cases[] = {
        {"garbage;-;5;-;7;-;RequestExit;-;", 1, "no source identifier"},
        {"5;-;7;-;hello;-;5;-;7;-;RequestExit;-;", 1, "unknown kind"},
        {"5;-;7;-;0;-;somethingElse;-;5;-;7;-;RequestExit;-;", 1, "numbered answer of unknown kind"},
        {"5;-;7;-;0;-;BinaryResult;-;10;-;QUJD;-;EndResult5;-;7;-;RequestExit;-;", 1, "does not match"},
        {"5;-;7;-;0;-;BinaryResult;-;-4;-;5;-;7;-;RequestExit;-;", 1, "invalid length"},
    };
    for (const Case &c : cases) {
        PluginLine::OutputReader reader;
        reader.append(c.output);
        PluginLine::OutputRecord record;
        QString skipped;
        int count = 0;
        while (reader.next(record, skipped)) {
            ++count;
            EXPECT_EQ(record.kind, PluginLine::OutputRecord::RequestExit) << c.output.constData();
        }
        EXPECT_EQ(count, c.records) << c.output.constData();
        // The description is looked at after the loop, so it has to outlast the later calls of
        // next(), both the one that returns a record and the last one that finds none.
        EXPECT_TRUE(skipped.contains(QLatin1String(c.skip))) << c.output.constData() << " " << qPrintable(skipped);
    }

    // An incomplete record waits; a binary result waits for its whole announced length.
    PluginLine::OutputReader reader;
    // The announced 8 counts base64 characters: "QUJD" is "ABC" and "REVG" is "DEF". The second
    // piece completes the text, but the record is held back until the last letter of the end word
    // arrives.
    reader.append("5;-;7;-;0;-;BinaryResult;-;8;-;QUJD");
    PluginLine::OutputRecord record;
    QString skipped;
    EXPECT_FALSE(reader.next(record, skipped));
    reader.append("REVG;-;EndResul");
    EXPECT_FALSE(reader.next(record, skipped));
    reader.append("t");
    ASSERT_TRUE(reader.next(record, skipped));
    EXPECT_EQ(record.bytes, QByteArray("ABCDEF"));
    EXPECT_TRUE(skipped.isEmpty());
}

// The traffic view keeps the latest 500 lines, and the status text lists "none" when nothing runs.
// A binary result longer than the hub takes is dropped as it arrives, text and end word, and the
// record after it is read as it was written, in whatever pieces the output comes.
TEST(PluginLineRecords, OversizedBinaryResultLeavesTheNextRecordIntact)
{
    // One more than the limit is the smallest length that is refused; 64-bit arithmetic keeps the
    // addition from overflowing.
    const qint64 length = qint64(PluginLine::OutputReader::kMaxBinaryResultBytes) + 1;
    const QByteArray after = "5;-;7;-;9;-;pausePluginAck;-;";
    const QByteArray chunk(1024 * 1024, 'A');
    PluginLine::OutputReader reader;
    PluginLine::OutputRecord record;
    QString skipped;
    reader.append("5;-;7;-;0;-;BinaryResult;-;" + QByteArray::number(length) + ";-;");
    EXPECT_FALSE(reader.next(record, skipped));
    for (qint64 sent = 0; sent < length; sent += chunk.size()) {
        // The last piece is cut to what remains, so exactly the announced number of characters is
        // sent. One too many or too few would shift the place where the end word is expected.
        reader.append(chunk.left(int(qMin<qint64>(chunk.size(), length - sent))));
        ASSERT_FALSE(reader.next(record, skipped)) << "a record inside the result's text, after " << sent;
    }
    reader.append(";-;End");
    EXPECT_FALSE(reader.next(record, skipped));
    // The end word is split after "End", and the first ten characters of the next record,
    // "5;-;7;-;9;", stop inside a separator. Dropping the end word must not take any of them
    // along.
    reader.append("Result" + after.left(10));
    EXPECT_FALSE(reader.next(record, skipped));
    reader.append(after.mid(10));
    ASSERT_TRUE(reader.next(record, skipped)) << qPrintable(skipped.left(2000));
    EXPECT_EQ(record.kind, PluginLine::OutputRecord::Acknowledge);
    EXPECT_EQ(record.messageID, 9);
    EXPECT_EQ(record.text, QStringLiteral("pausePlugin"));
    EXPECT_FALSE(reader.next(record, skipped));
    EXPECT_EQ(reader.pendingSize(), 0);
    EXPECT_TRUE(skipped.contains(QLatin1String("invalid length"))) << qPrintable(skipped.left(2000));
}

TEST(HubViews, TrafficViewAndStatusText)
{
    ORVDistributor hub("127.0.0.1", "7000", nullptr, false);
    // Of 501 lines the oldest, Line0, has to go, which leaves Line1 at index 0 and Line500 at
    // index 499. Even numbers pass true and are shown as received, odd ones as sent.
    for (int i = 0; i < 501; ++i) hub.addTrafficLine(i % 2 == 0, QStringLiteral("Line%1").arg(i), 1, 2);
    ORVDistributorDebugWidget *view = hub.trafficWidget();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->count(), 500);
    EXPECT_TRUE(view->item(0)->text().startsWith(QStringLiteral("Plugin: 1, 2, sent: Line1 at ")));
    EXPECT_TRUE(view->item(499)->text().startsWith(QStringLiteral("Plugin: 1, 2, received: Line500 at ")));
    EXPECT_EQ(view->item(499)->foreground().color(), QColor(Qt::magenta));
    EXPECT_EQ(view->item(0)->foreground().color(), QColor(Qt::blue));
    // Closing the view only hides it: the widget and its 500 lines are still there afterwards.
    view->show();
    view->close();
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->count(), 500);

    EXPECT_EQ(hub.statusText(),
              QStringLiteral("Listening to '127.0.0.1' port '7000'\nConnected plugins:\nPlugin ID: none"));
    // No plug-in was started for this pair, so setting its state must not make it appear as
    // running.
    hub.setPluginState(1, 2, QStringLiteral("pause"));
    EXPECT_TRUE(hub.runningPluginsText().isEmpty());
    EXPECT_FALSE(hub.hasTrayIcon());
}

}  // namespace
