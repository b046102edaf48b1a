#pragma once
// The line protocol between the Dorirazedud and a plug-in program: records of fields, each field
// followed by ";-;", written to the program's standard input and read from its standard output.
//
// The writers build one record each, to be written in one write. The reader frames the program's
// output itself: it keeps what has arrived until a record is complete, cuts records by their
// structure (identifiers, then the field that says what the record is), and never searches the
// whole text for keywords, so a result document that mentions "Error" or a record that arrives
// in several reads is read as what it is.
#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

namespace PluginLine {

extern const QByteArray separator;  // ";-;"

QByteArray pauseRecord(quint32 sourceID, quint32 targetID);
QByteArray continueRecord(quint32 sourceID, quint32 targetID);
QByteArray requestPluginInfoRecord(quint32 sourceID, quint32 targetID);
QByteArray exitRecord(quint32 targetID);
QByteArray pluginSpecificRecord(quint32 sourceID, quint32 targetID, const QString &messageType,
                                const QString &xmlString);
// The header fields followed by the raw data bytes, without a separator after them.
QByteArray dataRecord(quint32 targetID, qint64 messageID, const QString &dataType,
                      const QVector<quint32> &dimensions, const char *data, int bytes);
// The header fields of a data record alone; its `bytes` data bytes are written after it.
QByteArray dataRecordHead(quint32 targetID, qint64 messageID, const QString &dataType,
                          const QVector<quint32> &dimensions, int bytes);

struct OutputRecord
{
    enum Kind { Acknowledge, Error, ResultText, RequestExit, BinaryResult };
    Kind kind = Acknowledge;
    quint32 sourceID = 0;
    quint32 targetID = 0;
    qint64 messageID = 0;
    // Acknowledge: the acknowledged request type ("sendData" for "sendDataAck").
    // Error: the error text as the plug-in wrote it ("Error: ...").
    // ResultText: the result document.
    QString text;
    // BinaryResult: the decoded bytes.
    QByteArray bytes;
};

class OutputReader
{
public:
    // More output of the program, in the order it was read.
    void append(const QByteArray &output);

    // Takes the next complete record off the front. False when no complete record is there yet.
    // Output that is no record (unknown fields, a broken binary result) is skipped and described
    // in `skipped` (appended, one line per piece) so the caller can log it.
    bool next(OutputRecord &record, QString &skipped);

    // Bytes held back while a record is incomplete.
    int pendingSize() const { return buffer.size() - consumed; }

    // Output that has not formed a record after this many bytes is dropped: a program that
    // writes without separators must not grow the hub without bound. Binary results carry up
    // to kMaxBinaryResultBytes of Base64 text.
    static constexpr int kMaxBinaryResultBytes = 256 * 1024 * 1024;
    static constexpr int kMaxPendingBytes = kMaxBinaryResultBytes + 4096;

private:
    void compact();

    QByteArray buffer;
    int consumed = 0;
    // A binary result longer than kMaxBinaryResultBytes is dropped as it arrives: this many
    // bytes of its text are still to come, then its end word when dropEndWord is set.
    qint64 dropBytes = 0;
    bool dropEndWord = false;
};

}  // namespace PluginLine
