/*
 * Builds the ";-;"-separated records that tests send, runs the plug-in as a child process and cuts
 * its standard output back into OutputRecords. Writing, waiting and draining all end up in
 * takeOutput(), which appends new bytes to output and errors and turns whole records into entries
 * of records. Nothing is parsed between those calls, so records is only as fresh as the last of
 * them. Entries are only appended here, so an index returned by waitFor() can serve as the
 * starting point of a later search.
 */
#include "PluginHarness.h"

#include "QuorvexTest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <cstring>

namespace PluginHarness {

namespace {

// Ends each text field, the last one included, so a reader can tell a complete field from one
// still arriving.
const QByteArray separator(";-;");

}  // namespace

QString testPluginPath()
{
    return QStringLiteral(QUORVEX_TEST_PLUGIN);
}

QString pluginLogText()
{
    QString text;
    const QDir folder(QuorvexTest::machineDataDir() + QStringLiteral("/ORV/Log"));
    for (const QFileInfo &entry : folder.entryInfoList({QStringLiteral("TestPlugin_*")}, QDir::Files)) {
        text += QString::fromUtf8(QuorvexTest::readFile(entry.absoluteFilePath()));
    }
    return text;
}

QByteArray controlRecord(const QByteArray &source, const QByteArray &target, const QByteArray &command)
{
    return source + separator + target + separator + command + separator;
}

QByteArray exitRecord(const QByteArray &target)
{
    // No source field here: target "7" gives "7;-;exitPlugin;-;".
    return target + separator + "exitPlugin" + separator;
}

QByteArray messageRecord(const QByteArray &source, const QByteArray &target, const QString &messageType,
                         const QString &xml)
{
    return source + separator + target + separator + messageType.toUtf8() + separator + xml.toUtf8() + separator;
}

QByteArray dataRecord(const QByteArray &target, const QByteArray &dataType, const QVector<int> &dimensions,
                      const QByteArray &payload, qint64 byteCount)
{
    QByteArray r = "sendData" + separator + target + separator + "12" + separator + dataType + separator +
                   QByteArray::number(dimensions.size()) + separator;
    for (int d : dimensions) r += QByteArray::number(d) + separator;
    // Only a negative byteCount selects the real size; 0 or any other number is announced as
    // given, even when it differs from the payload.
    r += QByteArray::number(byteCount < 0 ? payload.size() : byteCount) + separator;
    // No separator follows the payload: its end is known from the byte count alone.
    r += payload;
    return r;
}

QByteArray floatBlock(int samples, int channels, const std::function<float(int, int)> &value)
{
    // Left uninitialized because the loops fill every byte; samples * channels * 4 has to fit an
    // int.
    QByteArray bytes(samples * channels * 4, Qt::Uninitialized);
    char *out = bytes.data();
    for (int c = 0; c < channels; ++c) {
        for (int s = 0; s < samples; ++s) {
            const float v = value(c, s);
            quint32 bits;
            std::memcpy(&bits, &v, 4);
            // Shifting out the low byte first gives little-endian order on any host: 1.0f
            // (0x3f800000) becomes 00 00 80 3f.
            for (int b = 0; b < 4; ++b) *out++ = static_cast<char>((bits >> (8 * b)) & 0xff);
        }
    }
    return bytes;
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString OutputRecord::attribute(const QString &name) const
{
    // The name goes into the pattern unescaped, so it must hold no regular expression characters.
    // The word boundary keeps "event" from matching inside "lastevent". The first match in the
    // payload counts, and XML entities stay undecoded.
    const QRegularExpression re(QStringLiteral("\\b") + name + QStringLiteral("=\"([^\"]*)\""));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(payload));
    return m.hasMatch() ? m.captured(1) : QString();
}

QString OutputRecord::event() const
{
    if (kind != Numbered || !payload.contains("<ResultInfo")) return QString();
    return attribute(QStringLiteral("event"));
}

bool OutputRecord::isAcknowledgement(const char *type) const
{
    return kind == Numbered && payload == QByteArray(type) + "Ack";
}

PluginProcess::PluginProcess(const QStringList &arguments, const QStringList &extraEnvironment, const QString &program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : extraEnvironment) {
        // Splits at the first '=', so "A=b=c" sets A to "b=c". An entry replaces an inherited
        // variable of the same name.
        const int eq = entry.indexOf(QLatin1Char('='));
        environment.insert(entry.left(eq), entry.mid(eq + 1));
    }
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QStringLiteral(QUORVEX_APP_DIR));
    process.start(program, arguments);
    // drain() reads only while the state is Running, so a process still starting would end it at
    // once.
    process.waitForStarted(30000);
}

PluginProcess::~PluginProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

void PluginProcess::write(const QByteArray &bytes)
{
    process.write(bytes);
    while (process.bytesToWrite() > 0) {
        // Timed out or the process is gone: the rest stays unwritten, and the caller gets no
        // return value to tell.
        if (!process.waitForBytesWritten(30000)) break;
    }
    takeOutput();
}

void PluginProcess::writeInPieces(const QByteArray &bytes, std::mt19937 &random, int largestPiece)
{
    // Both bounds are inclusive, so largestPiece must be at least 1.
    std::uniform_int_distribution<int> pieceSize(1, largestPiece);
    int at = 0;
    int written = 0;
    while (at < bytes.size()) {
        const int n = qMin(pieceSize(random), bytes.size() - at);
        write(bytes.mid(at, n));
        at += n;
        // Now and then the plug-in gets the time to take a piece on its own.
        if (++written % 64 == 0) QThread::usleep(200);
    }
}

void PluginProcess::takeOutput()
{
    output += process.readAllStandardOutput();
    errors += process.readAllStandardError();
    // Each pass cuts one record. A return on an incomplete record leaves parsed at its start, so
    // the next call reads it again from its first field.
    for (;;) {
        // Fields of the next record, as far as they are there.
        QVector<int> ends;
        int from = parsed;
        auto nextField = [&]() -> bool {
            const int end = output.indexOf(separator, from);
            if (end < 0) return false;
            ends.append(end);
            from = end + separator.size();
            return true;
        };
        auto field = [&](int i) {
            // For "7;-;5;-;RequestExit;-;" with parsed at 0, ends is 1, 5, 19, so field 1 starts
            // at 1 + 3 = 4 and is "5".
            const int begin = i == 0 ? parsed : ends.at(i - 1) + separator.size();
            return output.mid(begin, ends.at(i) - begin);
        };
        if (!nextField() || !nextField() || !nextField()) return;
        OutputRecord r;
        r.source = field(0);
        r.target = field(1);
        const QByteArray third = field(2);
        int end = 0;
        // The third field decides the layout. A fourth is asked for only in the last branch;
        // otherwise an error or exit request would wait for the record after it.
        if (third.startsWith("Error: ")) {
            r.kind = OutputRecord::Error;
            r.payload = third.mid(7);
            end = from;
        } else if (third == "RequestExit") {
            r.kind = OutputRecord::RequestExit;
            end = from;
        } else {
            r.messageNumber = third;
            if (!nextField()) return;
            const QByteArray fourth = field(3);
            if (fourth == "BinaryResult") {
                if (!nextField()) return;
                r.kind = OutputRecord::BinaryResult;
                r.announcedLength = field(4);
                const int length = r.announcedLength.toInt();
                const QByteArray tail = separator + "EndResult";
                // The body is taken by its announced length, not by searching. With length 8, 8 +
                // 12 bytes must be there, the tail ";-;EndResult" being 12 bytes with no separator
                // after it.
                if (output.size() < from + length + tail.size()) return;
                r.base64 = output.mid(from, length);
                end = from + length + tail.size();
                if (output.mid(from + length, tail.size()) != tail) r.kind = OutputRecord::Error;  // malformed
            } else {
                r.kind = OutputRecord::Numbered;
                r.payload = fourth;
                end = from;
            }
        }
        r.raw = output.mid(parsed, end - parsed);
        parsed = end;
        records.push_back(r);
    }
}

int PluginProcess::waitFor(const std::function<bool(const OutputRecord &)> &match, int from, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        takeOutput();
        // Looks through records taken before this call too, so one that has already arrived is
        // found at once.
        for (int i = from; i < static_cast<int>(records.size()); ++i) {
            if (match(records[static_cast<size_t>(i)])) return i;
        }
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning) {
            // One last look: a record written just before the process ended or the time ran out
            // may have arrived after the search above.
            takeOutput();
            for (int i = from; i < static_cast<int>(records.size()); ++i) {
                if (match(records[static_cast<size_t>(i)])) return i;
            }
            return -1;
        }
        // Slices of at most 200 ms let the loop check the deadline and the process state again;
        // the minimum of 1 covers a deadline that passed since the check.
        process.waitForReadyRead(qMax<qint64>(1, qMin<qint64>(200, deadline.remainingTime())));
    }
}

int PluginProcess::waitForExit(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForFinished(200);
        takeOutput();
    }
    takeOutput();
    // A crash gives -1000 as well, since exitCode() means something only after a normal exit.
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit) return -1000;
    return process.exitCode();
}

void PluginProcess::drain(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    // Silence does not end this early: it lasts the full time unless the process stops.
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime())));
        takeOutput();
    }
    takeOutput();
}

}  // namespace PluginHarness
