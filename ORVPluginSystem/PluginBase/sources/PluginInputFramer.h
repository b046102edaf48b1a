#pragma once
// PluginInputFramer: cuts the byte stream that the Dorirazedud writes to a plug-in's standard
// input into the records of the line protocol.
//
// The stream has no framing of its own besides the ";-;" that ends every field, and a pipe
// hands it over in pieces of any size (64 KiB at most on Linux), so the framer keeps the bytes
// of an unfinished record until the rest arrives, and one piece may finish several records.
// A record is recognised only by its command field: the first field of a data block
// ("sendData"), the second field of the exit record ("exitPlugin") or the third field of the
// other records. Text elsewhere in a record - a window title, a patient name, sample bytes -
// never counts, whatever it contains.
//
// Record shapes (the identifiers are skipped unread; only the plug-in's parent writes them):
//   sourceID;-;targetID;-;requestPluginInfo|pausePlugin|continuePlugin;-;
//   targetID;-;exitPlugin;-;
//   sourceID;-;targetID;-;<message type>;-;<XML ending in </PluginSpecificMessage>>;-;
//   sendData;-;targetID;-;number;-;dataType;-;n;-;dim1;-;...;-;dimN;-;byteCount;-;<byteCount bytes>
//
// A message's XML field ends at the first "</PluginSpecificMessage>" that is followed by ";-;"
// (or, for a root element written empty, at the ";-;" right after "<PluginSpecificMessage .../>"),
// so a separator inside the XML text cannot cut the message short. White space, comments and
// processing instructions may stand between the root's end and the separator, as XML allows after
// the root element (a document read from a file usually ends with a line break, a hand-written one
// perhaps with a comment), and white space before the '>' of the closing tag, as XML allows in an
// end tag; they stay part of the XML text. A data block ends after exactly byteCount payload
// bytes, however they arrive.
//
// Limits: a payload (data block) or XML text (message) above maxPayloadSize bytes is refused with
// an error record; the data block's payload is then skipped by its announced size, the message's
// XML up to its closing tag, and framing goes on with the next record. The fields in front of a
// payload or an XML text are held up to the same size; bytes that never form a field by then are
// dropped with the same error.
//
// Plain code, no Qt objects: the reader thread feeds it, the tests and the benchmark drive it
// directly.
#include <QByteArray>
#include <QString>
#include <QVector>

#include <vector>

class PluginInputFramer
{
public:
    // The protocol's limit on one record's payload.
    static constexpr qint64 maxPayloadSize = 10000000;

    struct Record
    {
        enum Kind {
            RequestPluginInfo,
            PausePlugin,
            ContinuePlugin,
            ExitPlugin,
            PluginSpecificMessage,
            SendData,
            // A refused record; errorText says why.
            Error,
            // A well-formed record whose command this plug-in does not know; dropped unanswered.
            Ignored,
        };
        Kind kind = Ignored;
        QString messageType;  // PluginSpecificMessage
        QString xml;          // PluginSpecificMessage
        QString dataType;     // SendData
        QVector<int> dimensions;
        QByteArray payload;
        QString errorText;  // Error
    };

    static QString sizeLimitText();

    // Takes the next bytes of the stream and appends every record they complete to records, in
    // stream order. After the exit record every further byte is dropped.
    void feed(const char *data, qint64 size, std::vector<Record> &records);

    // Inside a data block's payload, with nothing of the stream held: where its next bytes may
    // be read to directly, and how many it still lacks (room). Null otherwise. The reader
    // then reports what it read with payloadWindowFilled instead of feed, and the payload is
    // not copied once more.
    char *payloadWindow(qint64 &room);
    void payloadWindowFilled(qint64 count, std::vector<Record> &records);

    bool isExitReceived() const { return state == State::Exited; }
    // Bytes held for records that are not complete yet.
    qint64 pendingBytes() const;

private:
    enum class State { Fields, Payload, SkipPayload, SkipMessage, Exited };
    enum class Step { NeedMore, Done };

    Step parseFields(std::vector<Record> &records);
    qint64 consumeBody(const char *data, qint64 size, std::vector<Record> &records);
    void dropRecordBytes(int count);
    void compact();
    void startRecord();
    QByteArray field(int index) const;

    State state = State::Fields;
    QByteArray buffer;
    int bufferPos = 0;  // start of the current record in buffer

    // Incremental scan of the current record: ends of its fields found so far (offsets from the
    // record's start, each at the first byte of its separator) and where the search goes on.
    QVector<int> fieldEnds;
    int scanPos = 0;
    bool isMessage = false;  // the command field names a message: its XML is searched instead
    int xmlStart = 0;
    int terminatorScanPos = 0;
    // A message whose root element is empty ("<PluginSpecificMessage .../>") has no closing tag;
    // its XML ends at the separator right after the root tag.
    enum class Root { Unknown, WithClosingTag, Empty };
    Root root = Root::Unknown;
    int emptyRootEnd = 0;
    void examineRoot(const char *base, int held);

    // Payload of the data block being received.
    Record dataRecord;
    qint64 payloadFilled = 0;
    qint64 skipRemaining = 0;
};
