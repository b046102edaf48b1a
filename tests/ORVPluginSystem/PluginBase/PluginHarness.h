#pragma once
// Drives the test plug-in program through real pipes, as the Dorirazedud does: records go to its
// standard input whole, in random small writes or several in one write, and its standard output
// is cut into the records the plug-in wrote by a reader of this file's own, written from the
// record layouts and independent of the framework's code.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <random>
#include <vector>

namespace PluginHarness {

// The test plug-in program.
QString testPluginPath();
// Everything the test plug-in programs of this process have written to their logs.
QString pluginLogText();

// Records the parent writes to the plug-in's standard input.
QByteArray controlRecord(const QByteArray &source, const QByteArray &target, const QByteArray &command);
QByteArray exitRecord(const QByteArray &target);
QByteArray messageRecord(const QByteArray &source, const QByteArray &target, const QString &messageType,
                         const QString &xml);
// byteCount < 0: the payload's size.
QByteArray dataRecord(const QByteArray &target, const QByteArray &dataType, const QVector<int> &dimensions,
                      const QByteArray &payload, qint64 byteCount = -1);

// float32 little-endian samples, channel after channel, from a generator value(channel, sample).
QByteArray floatBlock(int samples, int channels, const std::function<float(int, int)> &value);
QString sha256(const QByteArray &bytes);

struct OutputRecord
{
    enum Kind { Numbered, Error, RequestExit, BinaryResult };
    Kind kind = Numbered;
    QByteArray source;
    QByteArray target;
    QByteArray messageNumber;  // Numbered, BinaryResult
    QByteArray payload;        // Numbered: the payload; Error: the text after "Error: "
    QByteArray base64;         // BinaryResult
    QByteArray announcedLength;
    QByteArray raw;  // the record's bytes as written

    // A ResultInfo of the test plug-in: its event attribute (empty for anything else) and the
    // value of one of its attributes.
    QString event() const;
    QString attribute(const QString &name) const;
    bool isAcknowledgement(const char *type) const;
};

class PluginProcess
{
public:
    // Starts the test plug-in with these arguments, in the application folder, with this
    // process's environment (its temporary data folders, so the plug-in's log lies there too).
    // program: another program to start instead (a shell around the plug-in).
    explicit PluginProcess(const QStringList &arguments = {QStringLiteral("5"), QStringLiteral("7")},
                           const QStringList &extraEnvironment = {}, const QString &program = testPluginPath());
    ~PluginProcess();

    bool isRunning() const { return process.state() == QProcess::Running; }
    void write(const QByteArray &bytes);
    // Writes bytes in pieces of 1 to largestPiece bytes, each write handed over before the next.
    void writeInPieces(const QByteArray &bytes, std::mt19937 &random, int largestPiece);

    // Index of the first record at or after from that matches, reading output until it comes;
    // -1 when it did not come within the time.
    int waitFor(const std::function<bool(const OutputRecord &)> &match, int from = 0, int timeoutMs = 60000);
    // Waits for the program's end: its exit code, or -1000 when it did not end normally in time.
    int waitForExit(int timeoutMs = 60000);
    // Reads what is there for up to milliseconds.
    void drain(int milliseconds);

    std::vector<OutputRecord> records;
    QByteArray output;
    QByteArray errors;
    QProcess process;

private:
    void takeOutput();
    int parsed = 0;
};

}  // namespace PluginHarness
