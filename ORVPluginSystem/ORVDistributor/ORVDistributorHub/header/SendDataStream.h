#pragma once
// Large data blocks pass through the hub piece by piece. A "/sendData" of a 20 MB block is a
// 100 MB frame: holding it whole before the plug-in sees the first byte would double the block's
// time on the way and hold five times its size in memory. The frame's head (address, type tags
// and the arguments before the data words) is read first; when it has exactly the plain form of
// a data block, the data bytes go on to the plug-in as their words arrive. Anything else is read
// whole and decoded as usual, so that every fault is answered as it always is.
#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

class QSslSocket;

// The arguments of a data block before its data bytes.
struct SendDataHead
{
    quint32 sourceID = 0;
    quint32 targetID = 0;
    qint64 messageID = 0;
    QString dataType;
    QVector<quint32> dimensions;
    qint32 bytes = 0;
};

// Reads the head of one frame as its bytes arrive. The frame is the payload after the length
// word; feed() is called with all of its bytes received so far and goes on from where it left
// off, so that each byte is looked at once however the frame is cut.
//
// The plain form: the address "/sendData"; the type tags ",iihsi", numdims + 1 times "i", then
// one "c" per data byte and nothing after, zero-padded; the arguments sourceID, targetID,
// messageID, dataType, numdims (at least 1, matching the tags), the dimensions, the byte count
// (at least 1, matching the tags); then the data words, ending exactly at the frame's end.
class SendDataHeadScanner
{
public:
    enum class Result { NeedMore, Plain, NotPlain };

    // The longest data type text read as plain; longer ones take the ordinary way.
    static constexpr int kMaxDataTypeLength = 1024;

    void reset();
    Result feed(const char *frame, qint64 received, qint64 frameLength);

    // Valid after Plain: the head, and the offset of the first data word in the frame.
    const SendDataHead &head() const { return parsed; }
    qint64 dataOffset() const { return dataStart; }

private:
    enum class Stage { Address, FixedTags, DimensionTags, DataTags, TagPadding, Arguments, Done };

    Result notPlain();

    Stage stage = Stage::Address;
    qint64 position = 0;
    qint64 dimensionTags = 0;
    qint64 dataTags = 0;
    SendDataHead parsed;
    qint64 dataStart = 0;
    Result outcome = Result::NeedMore;
};

// Takes the data bytes of a streamed block: the last byte of each 32-bit word. Words may be cut
// anywhere between two calls.
class DataWordGatherer
{
public:
    void reset() { partialBytes = 0; }
    // Writes the data bytes of the complete words in `input` (after the held part of a cut
    // word) to `out` and returns how many it wrote; `out` has room for count / 4 + 1 bytes.
    qint64 gather(const char *input, qint64 count, char *out);

private:
    char partial[4] = {0, 0, 0, 0};
    int partialBytes = 0;
};

// The receiver of streamed data blocks, called by the server while it reads a connection.
class FrameStreamSink
{
public:
    virtual ~FrameStreamSink() = default;
    // The head of a plain data block has arrived. True: the data bytes follow through
    // streamData and the block ends with streamEnd. False: the request was refused and
    // answered; the rest of the frame is read and dropped.
    virtual bool streamBegin(QSslSocket *socket, const SendDataHead &head) = 0;
    virtual void streamData(QSslSocket *socket, const char *data, int count) = 0;
    // complete is false when the connection ended inside the block.
    virtual void streamEnd(QSslSocket *socket, bool complete) = 0;
};
