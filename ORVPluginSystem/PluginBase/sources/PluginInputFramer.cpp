#include "PluginInputFramer.h"

#include <cstring>

namespace {

const char separator[] = ";-;";
constexpr int separatorLength = 3;
// The root's end tag up to its '>', which may follow after white space.
const char closingTag[] = "</PluginSpecificMessage";
constexpr int closingTagLength = sizeof closingTag - 1;
constexpr int messageEndLength = closingTagLength + 1 + separatorLength;

// Once this much of the buffer has been handled it is moved down, so it never grows with the
// length of the stream.
constexpr int compactThreshold = 1 << 16;

// The message types the Dorirazedud writes; compared ignoring case, as the dispatch does.
const char *const knownMessageTypes[] = {
    "pluginConfig",       "pluginWindowConfig", "pluginHideWindowConfig",    "pluginBeginTimeConfig",
    "pluginShowResults",  "pluginIsFinished",   "pluginDatabaseIsRecovered", "pluginAnalysisTimeRangeConfig",
    "pluginSelectMarker",
};

bool isKnownMessageType(const QString &type)
{
    for (const char *known : knownMessageTypes) {
        if (type.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// Texts of the stream end at their first zero byte.
QString textOf(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

// A decimal field; a field that is no number reads as 0.
qint64 numberOf(const QByteArray &bytes)
{
    bool ok = false;
    const qint64 value = bytes.toLongLong(&ok);
    return ok ? value : 0;
}

// A dimension of a data block; one that is no number or does not fit an int reads as 0, so the
// block is refused for it instead of passing with the dimension cut to 32 bits.
int dimensionOf(const QByteArray &bytes)
{
    bool ok = false;
    const int value = bytes.toInt(&ok);
    return ok ? value : 0;
}

// The byte count decides where the next record begins, so only plain digits are taken.
bool byteCountOf(const QByteArray &bytes, qint64 &count)
{
    if (bytes.isEmpty() || bytes.size() > 18) return false;
    count = 0;
    for (const char c : bytes) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + (c - '0');
    }
    return true;
}

const char *find(const char *haystack, qint64 haystackSize, const char *needle, int needleSize)
{
    if (haystackSize < needleSize) return nullptr;
    const char *last = haystack + (haystackSize - needleSize);
    for (const char *p = haystack; p <= last; ++p) {
        p = static_cast<const char *>(std::memchr(p, needle[0], static_cast<size_t>(last - p + 1)));
        if (!p) return nullptr;
        if (std::memcmp(p, needle, static_cast<size_t>(needleSize)) == 0) return p;
    }
    return nullptr;
}

// XML allows white space after the root element, and a document read from a file usually ends
// with a line break.
bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

enum class MessageEnd { Found, NotHere, NeedMore };

// Whether the bytes held from `at` on are text or its beginning.
bool beginsLike(const char *base, int at, int held, const char *text, int length)
{
    const int compared = qMin(held - at, length);
    return std::memcmp(base + at, text, static_cast<size_t>(compared)) == 0;
}

// Whether the separator follows position `at` after nothing but what XML allows after the root
// element: white space, comments and processing instructions (a hand-written document may close
// with one). A separator inside a comment or an instruction does not count. Where it begins.
MessageEnd separatorAfterRoot(const char *base, int at, int held, int &separatorAt)
{
    for (;;) {
        while (at < held && isXmlSpace(base[at])) ++at;
        if (held - at >= separatorLength && std::memcmp(base + at, separator, separatorLength) == 0) {
            separatorAt = at;
            return MessageEnd::Found;
        }
        const char *close = nullptr;
        int openLength = 0;
        if (held - at >= 4 && std::memcmp(base + at, "<!--", 4) == 0) {
            close = "-->";
            openLength = 4;
        } else if (held - at >= 2 && std::memcmp(base + at, "<?", 2) == 0) {
            close = "?>";
            openLength = 2;
        }
        if (close) {
            const int closeLength = static_cast<int>(std::strlen(close));
            const char *end = find(base + at + openLength, held - at - openLength, close, closeLength);
            if (!end) return MessageEnd::NeedMore;
            at = static_cast<int>(end - base) + closeLength;
            continue;
        }
        // A partial separator or comment, or only white space so far: the rest decides.
        if (held - at < 4 && (beginsLike(base, at, held, separator, separatorLength) ||
                              beginsLike(base, at, held, "<!--", 4)))
            return MessageEnd::NeedMore;
        return MessageEnd::NotHere;
    }
}

// The end of a message's XML from position `from` on: the first closing tag of the root that is
// followed by the separator (white space, comments and processing instructions between them
// allowed, and white space before the tag's '>', as XML allows in an end tag). tagAt: where that
// closing tag begins, or, with NeedMore, the first position a later search has to look at again.
MessageEnd findMessageEnd(const char *base, int from, int held, int &tagAt, int &separatorAt)
{
    for (;;) {
        const char *tag = find(base + from, held - from, closingTag, closingTagLength);
        if (!tag) {
            tagAt = qMax(from, held - (closingTagLength - 1));
            return MessageEnd::NeedMore;
        }
        tagAt = static_cast<int>(tag - base);
        int at = tagAt + closingTagLength;
        while (at < held && isXmlSpace(base[at])) ++at;
        if (at == held) return MessageEnd::NeedMore;
        if (base[at] == '>') {
            const MessageEnd end = separatorAfterRoot(base, at + 1, held, separatorAt);
            if (end != MessageEnd::NotHere) return end;
        }
        from = tagAt + closingTagLength;
    }
}

PluginInputFramer::Record errorRecord(const QString &text)
{
    PluginInputFramer::Record r;
    r.kind = PluginInputFramer::Record::Error;
    r.errorText = text;
    return r;
}

}  // namespace

QString PluginInputFramer::sizeLimitText()
{
    return QStringLiteral("unknownError: PluginCommuncation: Message size exceeds the limit of ") +
           QString::number(maxPayloadSize) + QStringLiteral(" bytes.");
}

qint64 PluginInputFramer::pendingBytes() const
{
    return buffer.size() - bufferPos;
}

void PluginInputFramer::feed(const char *data, qint64 size, std::vector<Record> &records)
{
    for (;;) {
        switch (state) {
        case State::Exited:
            buffer.clear();
            bufferPos = 0;
            return;

        case State::Fields:
        case State::SkipMessage: {
            if (size > 0) {
                compact();
                buffer.append(data, static_cast<int>(size));
                size = 0;
            }
            if (state == State::SkipMessage) {
                // A refused message: everything up to its closing tag is dropped. The last bytes
                // stay, the tag may be split between two pieces.
                const char *base = buffer.constData() + bufferPos;
                const int held = buffer.size() - bufferPos;
                int tagAt = 0, separatorAt = 0;
                if (findMessageEnd(base, 0, held, tagAt, separatorAt) != MessageEnd::Found) {
                    bufferPos += tagAt;
                    return;
                }
                dropRecordBytes(separatorAt + separatorLength);
                state = State::Fields;
                continue;
            }
            if (parseFields(records) == Step::NeedMore) return;
            continue;
        }

        case State::Payload:
        case State::SkipPayload: {
            const int held = buffer.size() - bufferPos;
            if (held > 0) {
                bufferPos += static_cast<int>(consumeBody(buffer.constData() + bufferPos, held, records));
                continue;
            }
            // Everything held is used up; the rest of the payload goes straight from the piece
            // read into the record.
            buffer.clear();
            bufferPos = 0;
            if (size <= 0) return;
            const qint64 used = consumeBody(data, size, records);
            data += used;
            size -= used;
            continue;
        }
        }
    }
}

char *PluginInputFramer::payloadWindow(qint64 &room)
{
    room = 0;
    if (state != State::Payload || bufferPos < buffer.size()) return nullptr;
    room = static_cast<qint64>(dataRecord.payload.size()) - payloadFilled;
    return room > 0 ? dataRecord.payload.data() + payloadFilled : nullptr;
}

void PluginInputFramer::payloadWindowFilled(qint64 count, std::vector<Record> &records)
{
    if (state != State::Payload || count <= 0) return;
    payloadFilled = qMin(payloadFilled + count, static_cast<qint64>(dataRecord.payload.size()));
    if (payloadFilled == dataRecord.payload.size()) {
        records.push_back(std::move(dataRecord));
        dataRecord = Record();
        state = State::Fields;
        startRecord();
    }
}

QByteArray PluginInputFramer::field(int index) const
{
    const int begin = index == 0 ? 0 : fieldEnds.at(index - 1) + separatorLength;
    return QByteArray(buffer.constData() + bufferPos + begin, fieldEnds.at(index) - begin);
}

void PluginInputFramer::startRecord()
{
    fieldEnds.clear();
    scanPos = 0;
    isMessage = false;
    xmlStart = 0;
    terminatorScanPos = 0;
    root = Root::Unknown;
    emptyRootEnd = 0;
}

void PluginInputFramer::examineRoot(const char *base, int held)
{
    // The root's start tag follows the XML declaration and perhaps a comment: it is looked for
    // only near the start, and only before the first separator.
    const char rootTag[] = "<PluginSpecificMessage";
    constexpr int rootTagLength = sizeof rootTag - 1;
    constexpr int window = 8192;
    const bool windowComplete = held - xmlStart >= window;
    int limit = qMin(held, xmlStart + window);
    const char *separatorAt = find(base + xmlStart, limit - xmlStart, separator, separatorLength);
    if (separatorAt) limit = static_cast<int>(separatorAt - base);
    const bool decided = separatorAt || windowComplete;

    const char *tag = find(base + xmlStart, limit - xmlStart, rootTag, rootTagLength);
    const char *p = tag ? tag + rootTagLength : nullptr;
    if (p && p < base + limit && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '/' && *p != '>') {
        root = Root::WithClosingTag;  // another element whose name merely begins the same way
        return;
    }
    char quote = 0;
    for (; p && p < base + limit; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '>') {
            break;
        }
    }
    if (!p || p >= base + limit) {
        if (decided) root = Root::WithClosingTag;
        return;
    }
    if (p[-1] == '/') {
        root = Root::Empty;
        emptyRootEnd = static_cast<int>(p + 1 - base);
    } else {
        root = Root::WithClosingTag;
    }
}

void PluginInputFramer::dropRecordBytes(int count)
{
    bufferPos += count;
    startRecord();
}

void PluginInputFramer::compact()
{
    if (bufferPos == 0) return;
    if (bufferPos >= buffer.size()) {
        buffer.clear();
        bufferPos = 0;
    } else if (bufferPos >= compactThreshold || bufferPos * 2 >= buffer.size()) {
        buffer.remove(0, bufferPos);
        bufferPos = 0;
    }
}

PluginInputFramer::Step PluginInputFramer::parseFields(std::vector<Record> &records)
{
    const char *base = buffer.constData() + bufferPos;
    const int held = buffer.size() - bufferPos;
    if (held <= 0) return Step::NeedMore;

    for (;;) {
        if (isMessage) {
            if (root == Root::Unknown) examineRoot(base, held);
            int xmlEnd = -1;
            if (root == Root::Unknown) return Step::NeedMore;
            int separatorAt = -1;
            if (root == Root::Empty) {
                const MessageEnd end = separatorAfterRoot(base, emptyRootEnd, held, separatorAt);
                if (end == MessageEnd::NeedMore) return Step::NeedMore;
                if (end == MessageEnd::Found)
                    xmlEnd = separatorAt;
                else
                    root = Root::WithClosingTag;
            }
            if (xmlEnd < 0) {
                int tagAt = 0;
                if (findMessageEnd(base, qMax(xmlStart, terminatorScanPos), held, tagAt, separatorAt) !=
                    MessageEnd::Found) {
                    terminatorScanPos = qMax(xmlStart, tagAt);
                    if (static_cast<qint64>(held - xmlStart) > maxPayloadSize + messageEndLength) {
                        records.push_back(errorRecord(sizeLimitText()));
                        dropRecordBytes(terminatorScanPos);
                        state = State::SkipMessage;
                        return Step::Done;
                    }
                    return Step::NeedMore;
                }
                // What stands after the closing tag is part of the document as it was sent.
                xmlEnd = separatorAt;
            }
            if (static_cast<qint64>(xmlEnd - xmlStart) > maxPayloadSize) {
                records.push_back(errorRecord(sizeLimitText()));
            } else {
                Record r;
                r.messageType = textOf(field(2));
                r.kind = isKnownMessageType(r.messageType) ? Record::PluginSpecificMessage : Record::Ignored;
                r.xml = textOf(QByteArray(base + xmlStart, xmlEnd - xmlStart));
                records.push_back(std::move(r));
            }
            dropRecordBytes(xmlEnd + separatorLength);
            return Step::Done;
        }

        const int count = fieldEnds.size();
        if (count >= 1 && field(0) == "sendData") {
            if (count >= 5) {
                const qint64 n = qMax<qint64>(0, numberOf(field(4)));
                // Compared without adding to n: a count near the largest number would wrap
                // around and pass for a short header.
                if (n <= count - 6) {
                    const int last = static_cast<int>(5 + n);
                    const int headerEnd = fieldEnds.at(last) + separatorLength;
                    qint64 byteCount = 0;
                    if (!byteCountOf(field(last), byteCount)) {
                        records.push_back(errorRecord(QStringLiteral(
                            "unknownError: PluginCommuncation: invalid byte count in a sendData record.")));
                        dropRecordBytes(headerEnd);
                        return Step::Done;
                    }
                    if (byteCount > maxPayloadSize) {
                        records.push_back(errorRecord(sizeLimitText()));
                        skipRemaining = byteCount;
                        dropRecordBytes(headerEnd);
                        state = skipRemaining > 0 ? State::SkipPayload : State::Fields;
                        return Step::Done;
                    }
                    dataRecord = Record();
                    dataRecord.kind = Record::SendData;
                    dataRecord.dataType = textOf(field(3));
                    for (int i = 5; i < last; ++i) dataRecord.dimensions.append(dimensionOf(field(i)));
                    dataRecord.payload = QByteArray(static_cast<int>(byteCount), Qt::Uninitialized);
                    payloadFilled = 0;
                    dropRecordBytes(headerEnd);
                    if (byteCount == 0) {
                        records.push_back(std::move(dataRecord));
                        dataRecord = Record();
                    } else {
                        state = State::Payload;
                    }
                    return Step::Done;
                }
            }
        } else if (count >= 2 && field(1) == "exitPlugin") {
            Record r;
            r.kind = Record::ExitPlugin;
            records.push_back(std::move(r));
            dropRecordBytes(fieldEnds.at(1) + separatorLength);
            state = State::Exited;
            return Step::Done;
        } else if (count >= 3) {
            const QByteArray command = field(2);
            Record r;
            if (command == "requestPluginInfo")
                r.kind = Record::RequestPluginInfo;
            else if (command == "pausePlugin")
                r.kind = Record::PausePlugin;
            else if (command == "continuePlugin")
                r.kind = Record::ContinuePlugin;
            if (r.kind != Record::Ignored) {
                records.push_back(std::move(r));
                dropRecordBytes(fieldEnds.at(2) + separatorLength);
                return Step::Done;
            }
            isMessage = true;
            xmlStart = fieldEnds.at(2) + separatorLength;
            terminatorScanPos = xmlStart;
            continue;
        }

        // One more field is needed.
        const char *next = find(base + scanPos, held - scanPos, separator, separatorLength);
        if (!next) {
            scanPos = qMax(scanPos, held - (separatorLength - 1));
            if (held > maxPayloadSize) {
                // Bytes that never became a record within the limit cannot be framed any more.
                records.push_back(errorRecord(sizeLimitText()));
                dropRecordBytes(held);
                return Step::Done;
            }
            return Step::NeedMore;
        }
        fieldEnds.append(static_cast<int>(next - base));
        scanPos = fieldEnds.last() + separatorLength;
    }
}

qint64 PluginInputFramer::consumeBody(const char *data, qint64 size, std::vector<Record> &records)
{
    if (state == State::Payload) {
        const qint64 n = qMin(size, static_cast<qint64>(dataRecord.payload.size()) - payloadFilled);
        std::memcpy(dataRecord.payload.data() + payloadFilled, data, static_cast<size_t>(n));
        payloadFilled += n;
        if (payloadFilled == dataRecord.payload.size()) {
            records.push_back(std::move(dataRecord));
            dataRecord = Record();
            state = State::Fields;
            startRecord();
        }
        return n;
    }
    const qint64 n = qMin(size, skipRemaining);
    skipRemaining -= n;
    if (skipRemaining == 0) {
        state = State::Fields;
        startRecord();
    }
    return n;
}
